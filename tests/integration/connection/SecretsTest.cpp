// What a login leaves behind, seen from outside the process that logged in (tests/integration/
// connection/LoginProbe.cpp): no private file on a disk, during the login or after the process is
// killed in the middle of it; and, once it has logged in and out, no copy of the password (as UTF-16
// or UTF-8, alone or in a connection string) anywhere in its memory, as a core of it would show.
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileListener.h"
#include "tests/support/SimServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string probe()
{
    return TARNWICK_LOGIN_PROBE;
}

// A password no text of any program holds by chance.
QString newPassword()
{
    return QStringLiteral("Pw-%1-x").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        + QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Every writable mapping of the process (its heap, stacks and data: what a core of it holds of what
// the program made), read while it is stopped.
QByteArray writableMemory(int pid)
{
    ::kill(pid, SIGSTOP);
    QByteArray memory;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
    if (mem.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            if (perms.size() < 2 || perms[1] != 'w')
                continue;
            const size_t dash = range.find('-');
            const quint64 begin = std::stoull(range.substr(0, dash), nullptr, 16);
            const quint64 end = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (end <= begin || end - begin > (quint64(1) << 32) || !mem.seek(qint64(begin)))
                continue;
            memory += mem.read(qint64(end - begin));
        }
    }
    ::kill(pid, SIGCONT);
    return memory;
}

qsizetype copies(const QByteArray &memory, const QByteArray &pattern)
{
    return memory.count(pattern);
}

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

TEST(LoginSecrets, NoCopyOfThePasswordStaysInMemoryAfterALoginThroughTheDialogAndDisconnect)
{
    const testsupport::TestCertificates &certificates = testsupport::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    struct Case
    {
        const char *name;
        bool withCa;
    };
    for (const Case c : {Case{"with a CA file", true}, Case{"without", false}}) {
        SCOPED_TRACE(c.name);
        const QString password = newPassword();
        QStringList args{QStringLiteral("--login"), QStringLiteral("sa:") + password};
        if (c.withCa) {
            args << QStringLiteral("--tls-cert") << QString::fromStdString(certificates.file("server.pem"))
                 << QStringLiteral("--tls-key") << QString::fromStdString(certificates.file("server.key"))
                 << QStringLiteral("--encryption") << QStringLiteral("required");
        }
        testsupport::SimServer sim(args);
        ASSERT_TRUE(sim.isRunning());
        std::vector<std::string> argv{probe(), "memory", sim.serverName().toStdString(), "sa"};
        if (c.withCa)
            argv.push_back(certificates.file("ca.pem"));
        testsupport::ChildProcess child(argv, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(child.started());
        child.write(password.toStdString() + "\n");
        ASSERT_TRUE(child.waitForOutput([](const std::string &out) { return out.find("ready") != std::string::npos
                                                                         || out.find("not connected") != std::string::npos; },
                                        30s))
            << child.output() << child.errors();
        ASSERT_NE(child.output().find("ready"), std::string::npos) << child.output() << child.errors();

        const QByteArray memory = writableMemory(child.pid());
        ASSERT_GT(memory.size(), 1 << 20) << "the process's memory was read";
        EXPECT_EQ(copies(memory, utf16(password)), 0) << "UTF-16 copies of the password";
        // Where a copy stands, with what is around it, says whose it is.
        EXPECT_EQ(copies(memory, password.toUtf8()), 0) << "UTF-8 copies of the password: " << [&] {
            const qsizetype at = memory.indexOf(password.toUtf8());
            QByteArray around = memory.mid(std::max<qsizetype>(0, at - 300), 600);
            for (char &ch : around) if (ch < 32 || ch > 126) ch = '.';
            return around.toStdString();
        }();
        EXPECT_EQ(copies(memory, utf16(QStringLiteral("PWD={"))), 0) << "a connection string that held it";
        EXPECT_EQ(copies(memory, QByteArrayLiteral("PWD={")), 0) << "a connection string that held it, in UTF-8";
        child.write("quit\n");
        EXPECT_EQ(child.waitForExit(10s), 0);
    }
}

TEST(LoginSecrets, AProgramKilledDuringALoginLeavesNoPrivateFileOnAnyDisk)
{
    const testsupport::TestCertificates &certificates = testsupport::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    struct Case
    {
        const char *name;
        const char *password;
        bool withCa;
    };
    const Case cases[] = {
        {"the driver's configuration of a CA file", "secret", true},
        {"the data source of a password with a brace", "pa}ss", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        testsupport::HostileListener silent(testsupport::HostileListener::Silent);
        std::vector<std::string> argv{probe(), "kill", silent.serverName(), "sa"};
        if (c.withCa)
            argv.push_back(certificates.file("ca.pem"));
        QTemporaryDir runtime; // Qt's own files of the run, elsewhere
        testsupport::ChildProcess child(argv, {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + temp.path().toStdString(),
                                               "XDG_RUNTIME_DIR=" + runtime.path().toStdString()});
        ASSERT_TRUE(child.started());
        child.write(std::string(c.password) + "\n");
        ASSERT_TRUE(child.waitForOutput([](const std::string &out) { return out.find("logging in") != std::string::npos; }, 20s));
        // The driver has read its configuration once it connects.
        for (int i = 0; i < 200 && silent.connections() == 0; ++i)
            std::this_thread::sleep_for(20ms);
        ASSERT_GT(silent.connections(), 0);
        EXPECT_EQ(filesIn(temp.path()), QStringList()) << "nothing on a disk while the login runs";
        child.signal(SIGKILL);
        EXPECT_EQ(child.waitForExit(10s), -2);
        EXPECT_EQ(filesIn(temp.path()), QStringList()) << "nor after the program was killed";
    }
}

} // namespace
