// Set before any test runs, whatever runs the tests: discovery goes to loopback only, and what the
// login dialog remembers goes to a folder of this run's own, never to the user's settings.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct TestEnvironment
{
    QTemporaryDir config{QDir::temp().filePath(QStringLiteral("tarnwick-test-config-XXXXXX"))};
    TestEnvironment()
    {
        qputenv("TARNWICK_BROWSE_ADDRESS", "127.0.0.1");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

const TestEnvironment environment;

} // namespace
