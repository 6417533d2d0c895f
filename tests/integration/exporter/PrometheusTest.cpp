// A real Prometheus scrapes the exporter in front of two simulators, one of them blocking through
// real tsql sessions, and its HTTP API gives back what the simulator shows.

#include "ExporterRun.h"

#include "SimClients.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/SimLauncher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <regex>
#include <thread>

using namespace exporterit;

namespace {

int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// One instant vector's sample of the query for that server: its time and value; NaN when none yet.
std::pair<double, double> queried(int port, const std::string &metric, const std::string &server)
{
    const HttpAnswer answer = HttpGet(port, "/api/v1/query?query=" + metric + "%7Bserver%3D%22" + server + "%22%7D", 5);
    const std::regex sample("\"value\":\\[([0-9.]+),\"([^\"]+)\"\\]");
    std::smatch m;
    if (answer.status != 200 || !std::regex_search(answer.body, m, sample))
        return {std::nan(""), std::nan("")};
    return {std::stod(m[1]), std::stod(m[2])};
}

double unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(Prometheus, ScrapesTheExporterAndItsApiGivesTheSimulatorsFigures)
{
    testsupport::SimLauncher blocking({"--login", "mon:secret", "--login", "app:app"});
    testsupport::SimLauncher quiet({"--profile", "sql2000", "--login", "mon:secret"});
    ASSERT_TRUE(blocking.running() && quiet.running());
    // A transaction holds a lock and another session waits for it: a head and one blocked session.
    simit::Tsql holder(blocking.port(), "app", "app", "7.4");
    simit::Tsql waiter(blocking.port(), "app", "app", "7.4");
    ASSERT_TRUE(holder.loggedIn() && waiter.loggedIn());
    ASSERT_TRUE(holder.run("begin tran\nupdate pubs..authors set phone = phone where au_lname = 'White'"));
    const double blockedSince = unixNow();
    waiter.send("update pubs..authors set phone = phone");

    TempFolder folder;
    const std::string pw = folder.write("pw", "secret\n");
    auto run = ExporterRun::WithConfig(folder, "servers:\n  - {name: blocking, address: \"127.0.0.1," +
                                                   std::to_string(blocking.port()) + "\", auth: {user: mon, password_file: " + pw +
                                                   "}}\n  - {name: quiet, address: \"127.0.0.1," + std::to_string(quiet.port()) +
                                                   "\", auth: {user: mon, password_file: " + pw + "}}\n");
    ASSERT_TRUE(run->running()) << run->log();

    const int port = freePort();
    const std::string config = folder.write("prometheus.yml",
                                            "global: {scrape_interval: 1s, scrape_timeout: 1s, evaluation_interval: 1s}\n"
                                            "scrape_configs:\n  - job_name: tarnwick\n    static_configs:\n"
                                            "      - targets: [\"127.0.0.1:" + std::to_string(run->port()) + "\"]\n");
    testsupport::ChildProcess prometheus({"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + folder.path() + "/data",
                                          "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"});
    ASSERT_TRUE(prometheus.started());

    // Until Prometheus has scraped both servers at least once (bounded: 60 looks, half a second apart).
    std::pair<double, double> heads{std::nan(""), std::nan("")}, quietHeads = heads, wait = heads;
    for (int i = 0; i < 60 && (std::isnan(heads.second) || std::isnan(quietHeads.second) || heads.second < 1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a look every half second, not a wait for a state
        prometheus.drain();
        run->log();
        heads = queried(port, "mssql_blocking_head_sessions", "blocking");
        quietHeads = queried(port, "mssql_blocking_head_sessions", "quiet");
    }
    EXPECT_EQ(heads.second, 1) << prometheus.output() << run->log();
    EXPECT_EQ(quietHeads.second, 0);
    EXPECT_EQ(queried(port, "mssql_blocked_sessions", "blocking").second, 1);
    EXPECT_EQ(queried(port, "mssql_up", "quiet").second, 1);

    // The longest wait as the simulator counts it: since the waiter's update, at the sample's time.
    wait = queried(port, "mssql_blocked_wait_seconds_max", "blocking");
    ASSERT_FALSE(std::isnan(wait.second)) << prometheus.output();
    const double expected = wait.first - blockedSince;
    EXPECT_NEAR(wait.second, expected, 2.5) << "sampled at " << wait.first;
    EXPECT_GT(wait.second, 0);

    EXPECT_TRUE(holder.run("rollback"));
    EXPECT_TRUE(waiter.finish(std::chrono::seconds(10)));
    prometheus.signal(SIGTERM);
    EXPECT_GE(prometheus.waitForExit(std::chrono::seconds(20)), 0);
}

} // namespace
