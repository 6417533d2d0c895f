// What the exporter does with a configuration it cannot use: one clear message, with the file and
// line where there is one, an exit status that is not 0, and nothing served. And no password, ever,
// in what it prints, nor in the clear in its memory.

#include "ExporterRun.h"

#include "tests/support/CaseName.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/SimLauncher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace exporterit;

namespace {

struct TStartCase
{
    const char *name;
    std::string yaml;   // "{pw}" stands for the folder's password file, "{port}" for a port taken
    int passwordMode;   // of the password file
    std::string says;   // the message holds this; "{file}" stands for the configuration's path
};

class ExporterRefusesToStart : public ::testing::TestWithParam<TStartCase>
{
};

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

// A port that this test holds, so the exporter finds it taken.
int holdPort(int &fd)
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    listen(fd, 1);
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

TEST_P(ExporterRefusesToStart, WithAMessageAndServesNothing)
{
    const TStartCase &c = GetParam();
    TempFolder folder;
    folder.write("pw", "Zq9-never-printed\n", c.passwordMode);
    int held = -1;
    const int port = holdPort(held);
    std::string yaml = replaced(replaced(c.yaml, "{pw}", folder.path() + "/pw"), "{port}", std::to_string(port));
    const std::string file = folder.write("exporter.yml", yaml);
    ExporterRun run({"--config.file=" + file, "--web.listen-address=127.0.0.1:" + std::to_string(port)});
    const int code = run.stop(std::chrono::seconds(10)); // it has ended by itself; this reads its status
    const std::string log = run.log();
    close(held);
    EXPECT_FALSE(run.running()) << log;
    EXPECT_NE(code, 0) << log;
    EXPECT_NE(log.find(replaced(c.says, "{file}", file)), std::string::npos) << log;
    EXPECT_EQ(log.find("listening on"), std::string::npos) << log;
    EXPECT_EQ(log.find("Zq9-never-printed"), std::string::npos) << log;
}

const std::string kServer = "servers:\n  - {name: a, address: \"127.0.0.1,1\", auth: {user: u, password_file: {pw}}}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExporterRefusesToStart,
    ::testing::Values(
        TStartCase{"not YAML", "servers: [ {name: a\n", 0600, "{file}:2:1: not YAML"},
        TStartCase{"an unknown key", kServer + "scrape_interval: 15s\n", 0600, "{file}:3:1: unknown key \"scrape_interval\""},
        TStartCase{"a server twice", kServer + "  - {name: a, address: \"127.0.0.1,2\", auth: {windows: true}}\n", 0600,
                   "{file}:3:5: the server \"a\" is named twice"},
        TStartCase{"a password file others can read", kServer, 0644, "has mode 0644; it must be 0600 or 0400"},
        TStartCase{"a password file that is missing",
                   "servers:\n  - {name: a, address: \"127.0.0.1,1\", auth: {user: u, password_file: /nonexistent/pw}}\n", 0600,
                   "The password file /nonexistent/pw is missing"},
        TStartCase{"a port taken", kServer, 0600, "cannot listen on 127.0.0.1:"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(ExporterStart, FlagsAloneServeOneServerAndAMissingOneIsToldHow)
{
    testsupport::SimLauncher sim({"--login", "mon:Zq9-never-printed"});
    ASSERT_TRUE(sim.running());
    TempFolder folder;
    const std::string pw = folder.write("pw", "Zq9-never-printed\n");
    ExporterRun run({"--server", "127.0.0.1," + std::to_string(sim.port()), "--user", "mon", "--password-file", pw});
    ASSERT_TRUE(run.running()) << run.log();
    const HttpAnswer answer = run.scrape(5);
    EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"127.0.0.1," + std::to_string(sim.port()) + "\"}"), 1) << answer.body;
    EXPECT_EQ(run.stop(), 0);

    ExporterRun none({"--server", "127.0.0.1,1", "--user", "mon"});
    EXPECT_FALSE(none.running());
    EXPECT_EQ(none.stop(), 2);
    EXPECT_NE(none.log().find("--server needs --user and --password-file, or --windows-auth"), std::string::npos) << none.log();
}

TEST(ExporterStart, NoPasswordInAnyOutputOrLogWhenALoginIsRefused)
{
    testsupport::SimLauncher sim({"--login", "mon:another"});
    ASSERT_TRUE(sim.running());
    TempFolder folder;
    const std::string pw = folder.write("pw", "Zq9-never-printed\n");
    ExporterRun run({"--server", "127.0.0.1," + std::to_string(sim.port()), "--user", "mon", "--password-file", pw});
    ASSERT_TRUE(run.running()) << run.log();
    const HttpAnswer answer = run.scrape(5);
    EXPECT_NE(answer.body.find("} 0\n"), std::string::npos) << answer.body;
    EXPECT_EQ(run.stop(), 0);
    const std::string log = run.log();
    EXPECT_NE(log.find("Login failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Zq9-never-printed"), std::string::npos) << log;
    EXPECT_EQ(answer.body.find("Zq9-never-printed"), std::string::npos);
}

// The password files are read at start and each password kept, masked, for the run: after logins
// that went through and logins that were refused, a core of the exporter holds none in the clear.
TEST(ExporterStart, ThePasswordFilesLeaveNoClearCopyInItsMemoryAfterItsLogins)
{
    const QString good = testsupport::NewTestPassword();
    const QString refused = testsupport::NewTestPassword();
    // Two servers that know only the good one.
    testsupport::SimLauncher first({"--login", "mon:" + good.toStdString()});
    testsupport::SimLauncher second({"--login", "mon:" + good.toStdString()});
    ASSERT_TRUE(first.running() && second.running());
    TempFolder folder;
    auto address = [](const testsupport::SimLauncher &sim) { return "\"127.0.0.1," + std::to_string(sim.port()) + "\""; };
    const std::string goodFile = folder.write("good.pw", good.toStdString() + "\n");
    const std::string refusedFile = folder.write("refused.pw", refused.toStdString() + "\n");
    auto run = ExporterRun::WithConfig(folder, "timeouts: {login: 2s, statement: 3s}\nservers:\n"
                                               "  - name: good\n    address: " + address(first) + "\n"
                                               "    auth: {user: mon, password_file: " + goodFile + "}\n"
                                               "  - name: refused\n    address: " + address(second) + "\n"
                                               "    auth: {user: mon, password_file: " + refusedFile + "}\n");
    ASSERT_TRUE(run->running()) << run->log();
    // Two scrapes: the second reads on the open connection and logs in again where it was refused.
    for (int scrape = 0; scrape < 2; ++scrape) {
        const HttpAnswer answer = run->scrape(5);
        ASSERT_EQ(answer.status, 200) << run->log();
        EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"good\"}"), 1) << answer.body;
        EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"refused\"}"), 0) << answer.body;
    }
    const QByteArray memory = testsupport::WritableMemoryOf(run->pid());
    ASSERT_GT(memory.size(), 1 << 20) << "the process's memory was read";
    if (testsupport::kFreedBlocksAreTheHeaps) { // a sanitizer's allocator keeps the freed blocks (ProcessMemory.h)
        EXPECT_EQ(testsupport::SecretCopiesIn(memory, good).Found(), "") << "the password that logs in";
        EXPECT_EQ(testsupport::SecretCopiesIn(memory, refused).Found(), "") << "the password that is refused";
    }
    EXPECT_EQ(run->stop(), 0);
}

} // namespace

// Started by its whole path, as systemd and a shell's PATH do, the exporter names itself in its usage
// line as Prometheus's exporters do: the name a user types, not the path it was started from.
TEST(ExporterStart, HelpNamesTheProgramNotThePathItWasStartedFrom)
{
    ASSERT_EQ(ExporterPath().front(), '/');
    testsupport::ChildProcess help({ExporterPath(), "--help"});
    ASSERT_TRUE(help.started());
    EXPECT_EQ(help.waitForExit(std::chrono::seconds(10)), 0);
    const std::string &text = help.output();
    EXPECT_EQ(text.substr(0, text.find('\n')), "Usage: tarnwick-exporter [options]") << text;
    EXPECT_EQ(text.find(ExporterPath()), std::string::npos) << text;
    EXPECT_NE(text.find("--config.file"), std::string::npos) << text;
}
