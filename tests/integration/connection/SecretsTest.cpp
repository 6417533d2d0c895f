// What a login leaves behind, seen from outside the process that logged in (tests/integration/
// connection/LoginProbe.cpp): no private file on a disk, during the login or after the process is
// killed in the middle of it; and, once it has logged in and out, no copy of the password (as UTF-16
// or UTF-8, alone or in a connection string) anywhere in its memory, as a core of it would show.
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileListener.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/SimServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string probe()
{
    return TARNWICK_LOGIN_PROBE;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        + QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// What a core of the process would hold: no copy of the password in the clear, nor of a connection
// string that held it. Where a copy stands, with what is around it, says whose it is.
void expectNoClearCopy(int pid, const QString &password)
{
    const QByteArray memory = testsupport::WritableMemoryOf(pid);
    ASSERT_GT(memory.size(), 1 << 20) << "the process's memory was read";
    if (!testsupport::kFreedBlocksAreTheHeaps)
        return; // a sanitizer's allocator keeps the freed blocks (ProcessMemory.h)
    const testsupport::TSecretCopies copies = testsupport::SecretCopiesIn(memory, password);
    EXPECT_EQ(copies.utf16, 0) << "UTF-16 copies of the password: " << copies.around;
    EXPECT_EQ(copies.utf8, 0) << "UTF-8 copies of the password: " << copies.around;
    EXPECT_EQ(copies.connectionStrings, 0) << "a connection string that held it, in UTF-16 or UTF-8";
}

// The probe in one of its modes against sim, given the password as a user types it; null (with the
// failure reported) unless it says "ready".
std::unique_ptr<testsupport::ChildProcess> readyProbe(const std::string &mode, const testsupport::SimServer &sim,
                                                      const QString &password, const std::string &caFile = {})
{
    std::vector<std::string> argv{probe(), mode, sim.serverName().toStdString(), "sa"};
    if (!caFile.empty())
        argv.push_back(caFile);
    auto child = std::make_unique<testsupport::ChildProcess>(argv, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    if (!child->started()) {
        ADD_FAILURE() << "the probe did not start";
        return nullptr;
    }
    child->write(password.toStdString() + "\n");
    const bool ended = child->waitForOutput([](const std::string &out) { return out.find("ready") != std::string::npos
                                                                             || out.find("not connected") != std::string::npos; },
                                            30s);
    if (!ended || child->output().find("ready") == std::string::npos) {
        ADD_FAILURE() << child->output() << child->errors();
        return nullptr;
    }
    return child;
}

QStringList simArgs(const QString &password)
{
    return {QStringLiteral("--login"), QStringLiteral("sa:") + password};
}

// Once its memory has been read, the probe is let go; it ends by itself.
void readAndQuit(testsupport::ChildProcess &child, const QString &password)
{
    expectNoClearCopy(child.pid(), password);
    child.write("quit\n");
    EXPECT_EQ(child.waitForExit(10s), 0);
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
        const QString password = testsupport::NewTestPassword();
        QStringList args = simArgs(password);
        if (c.withCa) {
            args << QStringLiteral("--tls-cert") << QString::fromStdString(certificates.file("server.pem"))
                 << QStringLiteral("--tls-key") << QString::fromStdString(certificates.file("server.key"))
                 << QStringLiteral("--encryption") << QStringLiteral("required");
        }
        testsupport::SimServer sim(args);
        ASSERT_TRUE(sim.isRunning());
        const auto child = readyProbe("memory", sim, password, c.withCa ? certificates.file("ca.pem") : std::string());
        ASSERT_TRUE(child);
        readAndQuit(*child, password);
    }
}

// The password is kept for the run, masked: after a Disconnect the dialog offers it again (as
// asterisks) for the same user, and logs in with it untouched; for another user remembered the field
// is empty, and a cancel gives the password back. None of it leaves a clear copy behind. ("ready"
// comes only after the second login, made with the field as the dialog filled it, went through.)
TEST(LoginSecrets, AfterDisconnectTheDialogOffersThePasswordToTheSameUserOnlyAndNoClearCopyStays)
{
    const QString password = testsupport::NewTestPassword();
    testsupport::SimServer sim(simArgs(password));
    ASSERT_TRUE(sim.isRunning());
    const auto child = readyProbe("again", sim, password);
    ASSERT_TRUE(child);
    const std::string out = child->output();
    const std::string stars(size_t(password.size()), '*');
    EXPECT_NE(out.find("offered " + stars + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("another \n"), std::string::npos) << out;
    EXPECT_NE(out.find("kept " + std::to_string(password.size()) + "\n"), std::string::npos) << out;
    readAndQuit(*child, password);
}

// Where no secret store answers, the Servers page keeps each server's password for the run: in the
// fleet, in the server's watch and in its connection, each masked; after the login and readings none
// is in the clear.
TEST(LoginSecrets, TheFleetsPasswordsKeptForTheRunLeaveNoClearCopyAfterItsLogins)
{
    const QString password = testsupport::NewTestPassword();
    testsupport::SimServer sim(simArgs(password));
    ASSERT_TRUE(sim.isRunning());
    const auto child = readyProbe("fleet", sim, password);
    ASSERT_TRUE(child);
    readAndQuit(*child, password);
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
