// Set before any test runs, whatever runs the tests: discovery goes to loopback only, what the login
// dialog remembers and what the program records go to folders of this run's own, never to the
// user's settings or state, and temporary files go to a folder of this process's own, so that test
// programs running side by side never see each other's files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct TestEnvironment
{
    QTemporaryDir temp{QDir::temp().filePath(QStringLiteral("tarnwick-test-XXXXXX"))};
    QString config;
    TestEnvironment()
    {
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        config = temp.filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        qputenv("TARNWICK_BROWSE_ADDRESS", "127.0.0.1");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString state = temp.filePath(QStringLiteral("state"));
        QDir().mkpath(state);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        qunsetenv("TARNWICK_RECORDING");
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

const TestEnvironment environment;

} // namespace
