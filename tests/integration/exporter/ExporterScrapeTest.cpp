// The exporter in front of real simulators: the figures of each generation, a server that hangs,
// and a link that is lost.

#include "ExporterRun.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/HostileListener.h"
#include "tests/support/SimLauncher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>

using namespace exporterit;

namespace {

std::string serverEntry(const std::string &name, const std::string &address)
{
    return "  - name: " + name + "\n    address: \"" + address + "\"\n    auth: {user: mon, password_file: pw}\n";
}

std::string configOf(const TempFolder &folder, const std::string &servers, const std::string &more = {})
{
    folder.write("pw", "secret\n");
    return "timeouts: {login: 2s, statement: 3s}\n" + more + "servers:\n" + servers;
}

std::string withFolder(const TempFolder &folder, std::string yaml)
{
    // Password files by their full path: the exporter's working folder is the test's.
    for (size_t at = 0; (at = yaml.find("password_file: pw", at)) != std::string::npos; at += 10)
        yaml.replace(at, 17, "password_file: " + folder.path() + "/pw");
    return yaml;
}

int promtoolCheck(const std::string &metrics, std::string &said)
{
    testsupport::ChildProcess promtool({"promtool", "check", "metrics"});
    promtool.write(metrics);
    promtool.closeInput();
    const int code = promtool.waitForExit(std::chrono::seconds(20));
    promtool.drain();
    said = promtool.output();
    return code;
}

TEST(ExporterScrape, BothGenerationsGiveTheirChainsFiguresAndPromtoolAcceptsTheText)
{
    testsupport::SimLauncher old({"--profile", "sql2000", "--scenario", "chain", "--login", "mon:secret"});
    testsupport::SimLauncher current({"--profile", "sql2019", "--scenario", "chain", "--login", "mon:secret"});
    ASSERT_TRUE(old.running() && current.running()) << old.errors() << current.errors();
    TempFolder folder;
    auto run = ExporterRun::WithConfig(
        folder, withFolder(folder, configOf(folder, serverEntry("old", "127.0.0.1," + std::to_string(old.port())) +
                                                        serverEntry("current", "127.0.0.1," + std::to_string(current.port())))));
    ASSERT_TRUE(run->running()) << run->log();
    const HttpAnswer answer = run->scrape(5);
    ASSERT_EQ(answer.status, 200) << run->log();
    const std::string &m = answer.body;
    for (const std::string server : {"old", "current"}) {
        const std::string l = "{server=\"" + server + "\"}";
        EXPECT_EQ(SampleOf(m, "mssql_up" + l), 1) << server << "\n" << m << run->log();
        // chain.json: 51 waits 15 s for 52, which waits 42 s for 53, which sleeps with its transaction open.
        EXPECT_EQ(SampleOf(m, "mssql_blocked_sessions" + l), 2) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocking_head_sessions" + l), 1) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocking_idle_head_sessions" + l), 1) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocking_chain_depth_max" + l), 2) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocking_cycles" + l), 0) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocked_wait_seconds_max" + l), 42) << server;
        EXPECT_EQ(SampleOf(m, "mssql_blocked_wait_seconds_sum" + l), 57) << server;
        EXPECT_GE(SampleOf(m, "mssql_sessions{server=\"" + server + "\",status=\"sleeping\"}"), 3) << server;
    }
    std::string said;
    EXPECT_EQ(promtoolCheck(m, said), 0) << said;
}

TEST(ExporterScrape, AHungServerCostsItsScrapeOnlyItsTimeoutAndHoldsOneThread)
{
    testsupport::SimLauncher quiet({"--login", "mon:secret"});
    testsupport::SimLauncher hung({"--login", "mon:secret", "--scenario", "chain"});
    ASSERT_TRUE(quiet.running() && hung.running());
    TempFolder folder;
    auto run = ExporterRun::WithConfig(
        folder, withFolder(folder, configOf(folder, serverEntry("quiet", "127.0.0.1," + std::to_string(quiet.port())) +
                                                        serverEntry("hung", "127.0.0.1," + std::to_string(hung.port())))));
    ASSERT_TRUE(run->running()) << run->log();
    ASSERT_EQ(SampleOf(run->scrape(5).body, "mssql_up{server=\"hung\"}"), 1) << run->log();
    const int threads = run->threads();

    ASSERT_EQ(kill(hung.pid(), SIGSTOP), 0);
    for (int i = 0; i < 4; ++i) {
        const HttpAnswer answer = run->scrape(2); // 1.5 s for the servers, 0.5 s kept for the answer
        EXPECT_EQ(answer.status, 200);
        EXPECT_LT(answer.seconds, 2.0) << "scrape " << i;
        EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"hung\"}"), 0) << "scrape " << i;
        EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"quiet\"}"), 1) << "scrape " << i;
        EXPECT_TRUE(std::isnan(SampleOf(answer.body, "mssql_blocked_sessions{server=\"hung\"}")));
    }
    // The hung reading is waited for by every scrape, never started again beside itself.
    EXPECT_EQ(run->threads(), threads);
    ASSERT_EQ(kill(hung.pid(), SIGCONT), 0);

    double up = 0;
    for (int i = 0; i < 20 && up != 1; ++i)
        up = SampleOf(run->scrape(5).body, "mssql_up{server=\"hung\"}");
    EXPECT_EQ(up, 1) << run->log();
}

TEST(ExporterScrape, ALostLinkIsOpenedAgain)
{
    testsupport::SimLauncher sim({"--login", "mon:secret"});
    ASSERT_TRUE(sim.running());
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, uint16_t(sim.port()));
    TempFolder folder;
    auto run = ExporterRun::WithConfig(folder, withFolder(folder, configOf(folder, serverEntry("s", proxy.serverName()))));
    ASSERT_TRUE(run->running()) << run->log();
    ASSERT_EQ(SampleOf(run->scrape(5).body, "mssql_up{server=\"s\"}"), 1) << run->log();
    const int login = proxy.connections(); // the login's own, and the TLS probe's before it
    ASSERT_EQ(SampleOf(run->scrape(5).body, "mssql_up{server=\"s\"}"), 1);
    EXPECT_EQ(proxy.connections(), login) << "the link is kept between scrapes";

    proxy.retarget(uint16_t(sim.port())); // every link dropped, as the proxy's thread gets to it
    double up = 1;
    for (int i = 0; i < 20 && up == 1; ++i)
        up = SampleOf(run->scrape(5).body, "mssql_up{server=\"s\"}");
    EXPECT_EQ(up, 0) << "the reading that finds the link lost is down";
    for (int i = 0; i < 3 && up != 1; ++i)
        up = SampleOf(run->scrape(5).body, "mssql_up{server=\"s\"}");
    EXPECT_EQ(up, 1) << "a later scrape logs in again\n" << run->log();
    EXPECT_EQ(proxy.connections(), 2 * login) << "one login again, not one a scrape";
}

} // namespace
