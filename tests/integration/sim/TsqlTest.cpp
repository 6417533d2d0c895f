// FreeTDS's tsql, a client that no one here wrote, against the real tarnwick-sim.

#include "SimClients.h"

#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

using namespace simit;

namespace {

const std::vector<std::string> processColumns = {
    "spid",     "kpid",       "block_count",  "blocked",     "waittype", "waittime",  "lastwaittype", "waitresource",
    "dbid",     "uid",        "cpu",          "physical_io", "memusage", "login_time", "last_batch",  "ecid",
    "open_tran", "status",    "sid",          "hostname",    "program_name", "hostprocess", "cmd",     "nt_domain",
    "nt_username", "net_address", "net_library", "loginame", "suid",     "DBName"};

std::string header()
{
    std::string h;
    for (const auto &c : processColumns)
        h += (h.empty() ? "" : "\t") + c;
    return h;
}

int msgCount(const std::string &out, int number)
{
    const std::regex re("Msg " + std::to_string(number) + " \\(severity");
    return int(std::distance(std::sregex_iterator(out.begin(), out.end(), re), std::sregex_iterator()));
}

} // namespace

TEST(Tsql, LogsInAndReadsTheVersionInEveryProfileAndTdsVersion)
{
    struct Case
    {
        const char *profile;
        const char *tdsver;
        const char *version;
    };
    const Case cases[] = {
        {"sql2000", "7.1", "Microsoft SQL Server  2000 - 8.00.2039"},
        {"sql2000", "7.4", "Microsoft SQL Server  2000 - 8.00.2039"}, // answered 7.1
        {"sql2019", "7.1", "Microsoft SQL Server 2019"},
        {"sql2019", "7.4", "Microsoft SQL Server 2019"},
    };
    for (const Case &c : cases) {
        SimInstance sim({"--profile", c.profile, "--login", "webuser:s3cret;x"});
        ASSERT_TRUE(sim.running()) << sim.errors();
        const TsqlRun r = runTsql(sim.port(), "webuser", "s3cret;x", c.tdsver, "select @@version\ngo\n");
        EXPECT_NE(r.output.find(c.version), std::string::npos) << c.profile << " " << c.tdsver << "\n" << r.output;
        EXPECT_NE(r.output.find("(1 row affected)"), std::string::npos) << r.output;
        EXPECT_EQ(msgCount(r.output, 18456), 0);
    }
}

TEST(Tsql, WrongPasswordGetsLoginFailed)
{
    SimInstance sim({"--login", "webuser:right"});
    ASSERT_TRUE(sim.running());
    for (const char *tdsver : {"7.1", "7.4"}) {
        const TsqlRun r = runTsql(sim.port(), "webuser", "wrong", tdsver, "select 1\ngo\n");
        EXPECT_EQ(msgCount(r.output, 18456), 1) << r.output;
        EXPECT_NE(r.output.find("Login failed for user 'webuser'."), std::string::npos) << r.output;
        EXPECT_NE(r.exitCode, 0);
    }
}

TEST(Tsql, ProcessQueryWithAndWithoutOrderBy)
{
    SimInstance sim({"--login", "sa:pw", "--generate", "60"});
    ASSERT_TRUE(sim.running());
    for (const char *tdsver : {"7.1", "7.4"}) {
        const TsqlRun plain = runTsql(sim.port(), "sa", "pw", tdsver, processQuery() + "\ngo\n");
        EXPECT_NE(plain.output.find(header()), std::string::npos) << plain.output.substr(0, 2000);
        const auto rows = resultRows(plain.output, "spid");
        EXPECT_GE(rows.size(), 60u);
        for (const auto &row : rows)
            ASSERT_EQ(row.size(), processColumns.size()) << tdsver;

        const TsqlRun sorted = runTsql(sim.port(), "sa", "pw", tdsver, processQuery("spid DESC") + "\ngo\n");
        const auto desc = resultRows(sorted.output, "spid");
        ASSERT_EQ(desc.size(), rows.size() + 0) << sorted.output.substr(0, 2000);
        std::vector<int> spids;
        for (const auto &row : desc)
            spids.push_back(std::stoi(row[0]));
        EXPECT_TRUE(std::is_sorted(spids.rbegin(), spids.rend())) << tdsver;
    }
}

// Fixed-width columns reach a client at their declared width: text blank-padded, bytes zero-padded,
// in both generations' widths of hostprocess.
TEST(Tsql, FixedWidthColumnsArriveAtTheirFullWidth)
{
    struct Case
    {
        const char *profile;
        size_t hostprocess;
    };
    for (const Case &c : {Case{"sql2000", 8}, Case{"sql2019", 10}}) {
        SimInstance sim({"--profile", c.profile, "--login", "sa:pw"});
        ASSERT_TRUE(sim.running());
        const TsqlRun r = runTsql(sim.port(), "sa", "pw", "7.4",
                                  "select program_name, hostprocess, status, waittype, loginame from master..sysprocesses "
                                  "where spid = @@spid\ngo\n");
        const auto rows = resultRows(r.output, "program_name");
        ASSERT_EQ(rows.size(), 1u) << r.output;
        ASSERT_EQ(rows[0].size(), 5u) << r.output;
        EXPECT_EQ(rows[0][0].size(), 128u) << c.profile;
        EXPECT_EQ(rows[0][0].rfind("TSQL", 0), 0u) << rows[0][0];
        EXPECT_EQ(rows[0][1].size(), c.hostprocess) << c.profile;
        EXPECT_EQ(rows[0][2].size(), 30u) << rows[0][2]; // status: nchar(30)
        EXPECT_EQ(rows[0][3], "0000"); // binary(2), as hex
        EXPECT_EQ(rows[0][4], "sa" + std::string(126, ' '));
    }
}

TEST(Tsql, KillAndItsRefusals)
{
    SimInstance sim({"--login", "sa:pw"});
    ASSERT_TRUE(sim.running());
    Tsql killer(sim.port(), "sa", "pw", "7.4");
    ASSERT_TRUE(killer.loggedIn());
    Tsql victim(sim.port(), "sa", "pw", "7.1");
    ASSERT_TRUE(victim.loggedIn());
    ASSERT_TRUE(killer.run("select @@spid"));
    std::smatch m;
    const std::string killerOut = killer.last();
    ASSERT_TRUE(std::regex_search(killerOut, m, std::regex("\n([0-9]+)\n")));
    const std::string ownSpid = m[1];
    ASSERT_TRUE(victim.run("select @@spid"));
    const std::string victimOut = victim.last();
    ASSERT_TRUE(std::regex_search(victimOut, m, std::regex("\n([0-9]+)\n")));
    const std::string victimSpid = m[1];

    struct Case
    {
        std::string statement;
        int error;
        const char *text;
    };
    const Case refusals[] = {
        {"kill " + ownSpid, 6104, "Cannot use KILL to kill your own process."},
        {"kill 4321", 6106, "Process ID 4321 is not an active process ID."},
        {"kill 1", 6107, "Only user processes can be killed."},
    };
    for (const Case &c : refusals) {
        ASSERT_TRUE(killer.run(c.statement)) << c.statement;
        EXPECT_EQ(msgCount(killer.last(), c.error), 1) << c.statement << "\n" << killer.last();
        EXPECT_NE(killer.last().find(c.text), std::string::npos) << killer.last();
    }
    // A real kill ends the victim's connection.
    ASSERT_TRUE(killer.run("kill " + victimSpid));
    EXPECT_EQ(killer.last().find("Msg "), std::string::npos) << killer.last();
    victim.run("select 1", std::chrono::seconds(5));
    EXPECT_EQ(victim.last().find("\n1\n"), std::string::npos) << victim.last();
    ASSERT_TRUE(killer.run(processQuery()));
    for (const auto &row : resultRows(killer.last(), "spid"))
        EXPECT_NE(row[0], victimSpid);
}

TEST(Tsql, UpdateWaitsForTheLockHolderUntilItIsKilled)
{
    SimInstance sim({"--login", "sa:pw"});
    ASSERT_TRUE(sim.running());
    Tsql holder(sim.port(), "sa", "pw", "7.4");
    Tsql waiter(sim.port(), "sa", "pw", "7.1");
    Tsql watcher(sim.port(), "sa", "pw", "7.4");
    ASSERT_TRUE(holder.loggedIn() && waiter.loggedIn() && watcher.loggedIn());

    ASSERT_TRUE(holder.run("select @@spid"));
    std::smatch m;
    const std::string holderOut = holder.last();
    ASSERT_TRUE(std::regex_search(holderOut, m, std::regex("\n([0-9]+)\n")));
    const std::string holderSpid = m[1];
    ASSERT_TRUE(holder.run("begin tran\nupdate pubs..authors set phone = phone where au_lname = 'White'"));

    waiter.send("update pubs..authors set phone = phone");
    EXPECT_FALSE(waiter.finish(std::chrono::milliseconds(500))) << waiter.last(); // it waits

    ASSERT_TRUE(watcher.run(processQuery()));
    const auto rows = resultRows(watcher.last(), "spid");
    int blockedByHolder = 0;
    for (const auto &row : rows)
        if (row.size() > 3 && row[3] == holderSpid)
            ++blockedByHolder;
    EXPECT_EQ(blockedByHolder, 1) << watcher.last();

    ASSERT_TRUE(watcher.run("kill " + holderSpid));
    EXPECT_TRUE(waiter.finish(std::chrono::seconds(10))) << waiter.last();
    EXPECT_EQ(waiter.last().find("Msg "), std::string::npos) << waiter.last();
}

TEST(Tsql, EncryptionRequiredByTheServerInEveryProfile)
{
    const auto &certs = testsupport::TestCertificates::get();
    ASSERT_TRUE(certs.ok());
    // tsql reads the [global] section of a freetds.conf of this test's own.
    auto config = [&](const std::string &name, const std::string &settings) {
        const std::string path = certs.file(name + ".conf");
        std::ofstream(path) << "[global]\n" << settings;
        return std::vector<std::string>{"FREETDSCONF=" + path};
    };
    const auto requireWithCa = config("require-ca", "\tencryption = require\n\tca file = " + certs.file("ca.pem") + "\n");
    const auto requireOnly = config("require", "\tencryption = require\n");
    const auto off = config("off", "\tencryption = off\n");

    for (const char *profile : {"sql2000", "sql2019"}) {
        SimInstance sim({"--profile", profile, "--login", "sa:pw", "--tls-cert", certs.file("server.pem"), "--tls-key",
                         certs.file("server.key"), "--encryption", "required"});
        ASSERT_TRUE(sim.running()) << sim.errors();
        for (const auto &env : {requireWithCa, requireOnly}) {
            const TsqlRun r = runTsql(sim.port(), "sa", "pw", "7.4", "select @@version\ngo\n", env);
            EXPECT_NE(r.output.find("Microsoft SQL Server"), std::string::npos) << profile << "\n" << r.output;
            EXPECT_NE(r.output.find("(1 row affected)"), std::string::npos) << r.output;
        }
        const TsqlRun refused = runTsql(sim.port(), "sa", "pw", "7.4", "select @@version\ngo\n", off);
        EXPECT_NE(refused.exitCode, 0) << refused.output;
        EXPECT_EQ(refused.output.find("Microsoft SQL Server"), std::string::npos) << refused.output;
        const std::string log = sim.errors();
        EXPECT_NE(log.find("the whole session encrypted"), std::string::npos) << log;
        EXPECT_NE(log.find("the client cannot encrypt, and this server requires encryption"), std::string::npos) << log;
    }
}

TEST(Tsql, EncryptionRequiredByTheClientChecksTheCertificate)
{
    const auto &certs = testsupport::TestCertificates::get();
    ASSERT_TRUE(certs.ok());
    const std::string path = certs.file("check.conf");
    std::ofstream(path) << "[global]\n\tencryption = require\n\tca file = " << certs.file("ca.pem") << "\n";
    struct Case
    {
        const char *certificate;
        bool accepted;
    };
    for (const Case c : {Case{"server", true}, Case{"other", false}, Case{"self", false}, Case{"expired", false}}) {
        SimInstance sim({"--login", "sa:pw", "--tls-cert", certs.file(std::string(c.certificate) + ".pem"), "--tls-key",
                         certs.file(std::string(c.certificate) + ".key"), "--encryption", "on"});
        ASSERT_TRUE(sim.running()) << sim.errors();
        const TsqlRun r = runTsql(sim.port(), "sa", "pw", "7.4", "select 1\ngo\n", {"FREETDSCONF=" + path});
        EXPECT_EQ(r.output.find("(1 row affected)") != std::string::npos, c.accepted) << c.certificate << "\n" << r.output;
    }
}
