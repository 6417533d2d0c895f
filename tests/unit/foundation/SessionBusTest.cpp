#include "platform/vcl/SessionBus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstring>

#if defined(__linux__)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// A listening Unix socket at path, closed with the object.
class TListeningSocket
{
public:
    explicit TListeningSocket(const QByteArray &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 1) != 0)
            ADD_FAILURE() << "no socket at " << path.constData();
    }
    ~TListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

// libdbus is given an address of its own only where its search could end in nothing but a fork:
// no address named, no socket at the runtime directory's bus, no dbus-launch.
TEST(SessionBus, AStandInAddressOnlyWhereNoBusCanBeFound)
{
    QTemporaryDir empty, withFile, withFolder, withSocket, odd(QDir::tempPath() + QStringLiteral("/bus dir%=XXXXXX"));
    ASSERT_TRUE(empty.isValid() && withFile.isValid() && withFolder.isValid() && withSocket.isValid() && odd.isValid());
    QFile file(withFile.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(withFolder.path()).mkdir(QStringLiteral("bus")));
    const TListeningSocket socket(QFile::encodeName(withSocket.filePath(QStringLiteral("bus"))));

    const auto dir = [](const QTemporaryDir &d) { return QFile::encodeName(d.path()); };
    struct Case
    {
        const char *what;
        vcl::TSessionBusPlaces places;
        QByteArray standIn; // empty: libdbus searches as always
    };
    const Case cases[] = {
        {"nothing anywhere", {{}, dir(empty), false}, "unix:path=" + dir(empty) + "/bus"},
        {"a plain file as the bus", {{}, dir(withFile), false}, "unix:path=" + dir(withFile) + "/bus"},
        {"a folder as the bus", {{}, dir(withFolder), false}, "unix:path=" + dir(withFolder) + "/bus"},
        {"an address named", {"unix:path=/run/user/1000/bus", dir(empty), false}, {}},
        {"a socket at the runtime directory", {{}, dir(withSocket), false}, {}},
        {"dbus-launch installed", {{}, dir(empty), true}, {}},
        {"no runtime directory", {{}, {}, false}, {}},
        {"a relative runtime directory", {{}, "run/user", false}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vcl::SessionBusStandInAddress(c.places), c.standIn) << c.what;

    // Every byte that an address may not carry as it is, escaped.
    QByteArray escaped = dir(odd);
    escaped.replace("%", "%25").replace(" ", "%20").replace("=", "%3d");
    EXPECT_EQ(vcl::SessionBusStandInAddress({{}, dir(odd), false}), "unix:path=" + escaped + "/bus");
}

// The probe beside the test, started with a clean environment of the test's own making.
struct TProbeResult
{
    bool ran = false;
    bool connected = false;
    int forks = -1;
    QString address;
};

TProbeResult runProbe(const QProcessEnvironment &env, const QStringList &arguments = {})
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
                    QStringLiteral("/session_bus_probe"),
                arguments);
    TProbeResult result;
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        probe.waitForFinished(2000);
        return result;
    }
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    for (const QString &field : out.split(QLatin1Char(' '))) {
        const QString value = field.section(QLatin1Char('='), 1);
        if (field.startsWith(QLatin1String("connected=")))
            result.connected = value == QLatin1String("1");
        else if (field.startsWith(QLatin1String("forks=")))
            result.forks = value.toInt();
        else if (field.startsWith(QLatin1String("address=")))
            result.address = value;
    }
    result.ran = result.forks >= 0;
    return result;
}

QProcessEnvironment probeEnvironment(const QString &runtimeDir, const QString &home)
{
    QProcessEnvironment env;
    // No dbus-launch on this PATH; the display is named, as libdbus needs one before it forks.
    env.insert(QStringLiteral("PATH"), home + QStringLiteral("/no-programs"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // A sanitizer run's own settings go with it (scripts/sanitize.sh): without them the probe's
    // sanitizer knows neither the suppressions nor where its reports go, and LeakSanitizer ends it on
    // libdbus's state before it prints its line.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LD_PRELOAD"}) {
        if (qEnvironmentVariableIsSet(name))
            env.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    return env;
}

// Where no bus can be found, the process forks nothing and ends unconnected, as without the lookup
// (which forks to run a dbus-launch that is not there); the environment is as it was afterwards.
TEST(SessionBus, WithoutABusTheLookupForksNothingAndLeavesTheEnvironmentAsItWas)
{
    if (QFileInfo(QStringLiteral("/usr/bin/dbus-launch")).exists())
        GTEST_SKIP() << "dbus-launch is installed: libdbus would start a bus of its own";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("runtime")));
    const QProcessEnvironment env = probeEnvironment(home.filePath(QStringLiteral("runtime")), home.path());

    const TProbeResult plain = runProbe(env, {QStringLiteral("--plain")});
    ASSERT_TRUE(plain.ran);
    EXPECT_FALSE(plain.connected);
    EXPECT_GE(plain.forks, 1) << "the control: libdbus forks on its own";

    const TProbeResult looked = runProbe(env);
    ASSERT_TRUE(looked.ran);
    EXPECT_FALSE(looked.connected);
    EXPECT_EQ(looked.forks, 0);
    EXPECT_EQ(looked.address, QStringLiteral("(unset)"));
}

// A session bus of the test's own, at the runtime directory's socket or named by its address: the
// program connects to it as before and the environment is as it was.
TEST(SessionBus, ABusAtTheRuntimeDirectoryOrNamedIsStillConnected)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("runtime")));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    const QString socket = runtime + QStringLiteral("/bus");

    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--address=unix:path=") + socket});
    ASSERT_TRUE(bus.waitForStarted(5000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!QFileInfo::exists(socket) && std::chrono::steady_clock::now() < end)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(socket)) << "the test's bus did not start";

    QProcessEnvironment env = probeEnvironment(runtime, home.path());
    const TProbeResult found = runProbe(env);
    EXPECT_TRUE(found.ran);
    EXPECT_TRUE(found.connected) << "the bus at the runtime directory";
    EXPECT_EQ(found.forks, 0);
    EXPECT_EQ(found.address, QStringLiteral("(unset)"));

    const QString named = QStringLiteral("unix:path=") + socket;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), named);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    const TProbeResult byName = runProbe(env);
    EXPECT_TRUE(byName.ran);
    EXPECT_TRUE(byName.connected) << "the bus named by its address";
    EXPECT_EQ(byName.address, named);

    bus.terminate();
    if (!bus.waitForFinished(5000)) {
        bus.kill();
        bus.waitForFinished(2000);
    }
}
#endif

} // namespace
