// The exporter's integrated logins through a keytab of its own, against the tests' Kerberos realm (an
// MIT KDC on loopback) and simulators that take Kerberos tokens: the exporter logs in with its keytab
// alone, never with a ticket of the user's, and a keytab that cannot be used makes the server down
// with the reason in the log, within the scrape's timeout.

#include "ExporterRun.h"

#include "tests/support/CaseName.h"
#include "tests/support/KerberosRealm.h"
#include "tests/support/SimLauncher.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace exporterit;
using testsupport::KerberosRealm;

namespace {

const QString kExporterPrincipal = QStringLiteral("exporter");

// One realm for the suite: alice (a user with a ticket of her own, which the exporter must not use)
// and the exporter's principal, whose keys are in a keytab that each test copies; and a simulator
// of each generation that admits TARNWICK\exporter and no one else, with its service key in the
// realm's keytab.
class ExporterKeytabTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_realm = std::make_unique<KerberosRealm>();
        if (!s_realm->start() || !s_realm->addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))
            || !s_realm->kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"))
            || !s_realm->addService(kExporterPrincipal, exporterKeytab())
            // A keytab whose key the realm has changed since: its principal made again, with a new key.
            || !s_realm->addService(QStringLiteral("retired"), retiredKeytab())
            || !s_realm->removePrincipal(QStringLiteral("retired"))
            || !s_realm->addService(QStringLiteral("retired"), s_realm->dir() + QStringLiteral("/retired-now.keytab"))) {
            s_problem = s_realm->error().toStdString();
            return;
        }
        // The simulators read the realm's configuration and their keytab as any service does.
        s_realm->applyToThisProcess();
        for (const char *profile : {"sql2000", "sql2019"}) {
            s_sims.push_back(std::make_unique<testsupport::SimLauncher>(std::vector<std::string>{
                "--profile", profile, "--scenario", "chain", "--keytab", s_realm->keytabPath().toStdString(),
                "--windows-login", "TARNWICK\\exporter"}));
            if (!s_sims.back()->running()) {
                s_problem = "the simulator did not start: " + s_sims.back()->errors();
                return;
            }
            // The service's key is made once the port is known; the simulator reads it at each login.
            if (!s_realm->addService(QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(s_sims.back()->port()))) {
                s_problem = s_realm->error().toStdString();
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        s_sims.clear();
        s_realm.reset();
        for (const char *name : {"KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME", "KRB5RCACHEDIR", "KRB5_KTNAME",
                                 "KRB5_CLIENT_KTNAME"})
            unsetenv(name);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_problem.empty()) << s_problem;
        ASSERT_FALSE(m_folder.path().empty());
    }

    static QString exporterKeytab() { return s_realm->dir() + QStringLiteral("/exporter.keytab"); }
    static QString retiredKeytab() { return s_realm->dir() + QStringLiteral("/retired.keytab"); }

    // What points the exporter at the realm; its ticket cache and client keytab are alice's, as a
    // user's login session would leave them, and the exporter must replace both with its own.
    static std::vector<std::string> realmVariables()
    {
        std::vector<std::string> env;
        for (const QString &entry : s_realm->variables())
            env.push_back(entry.toStdString());
        return env;
    }

    // A copy of the exporter's keytab in the test's folder, readable by its owner alone.
    std::string keytabCopy(const QString &of = exporterKeytab(), const std::string &name = "exporter.keytab") const
    {
        QFile source(of);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << qPrintable(of);
        return m_folder.write(name, source.readAll().toStdString(), 0600);
    }

    std::unique_ptr<ExporterRun> startExporter(const std::string &keytab)
    {
        std::string yaml = "timeouts: {login: 3s, statement: 3s}\nkerberos: {keytab: \"" + keytab + "\"}\nservers:\n";
        const char *names[] = {"old", "current"};
        for (size_t i = 0; i < s_sims.size(); ++i) {
            yaml += std::string("  - {name: ") + names[i] + ", address: \"127.0.0.1," + std::to_string(s_sims[i]->port())
                + "\", auth: {windows: true}}\n";
        }
        return ExporterRun::WithConfig(m_folder, yaml, realmVariables());
    }

    static std::unique_ptr<KerberosRealm> s_realm;
    static std::vector<std::unique_ptr<testsupport::SimLauncher>> s_sims;
    static std::string s_problem;
    static std::string simErrors()
    {
        std::string said;
        for (const auto &sim : s_sims)
            said += sim->errors();
        return said;
    }

    TempFolder m_folder;
};

std::unique_ptr<KerberosRealm> ExporterKeytabTest::s_realm;
std::vector<std::unique_ptr<testsupport::SimLauncher>> ExporterKeytabTest::s_sims;
std::string ExporterKeytabTest::s_problem;

TEST_F(ExporterKeytabTest, LogsInWithItsKeytabAloneAndServesTheSimulatorsFigures)
{
    auto run = startExporter(keytabCopy());
    ASSERT_TRUE(run->running()) << run->log();
    const HttpAnswer answer = run->scrape(8);
    ASSERT_EQ(answer.status, 200) << run->log();
    for (const std::string server : {"old", "current"}) {
        const std::string l = "{server=\"" + server + "\"}";
        EXPECT_EQ(SampleOf(answer.body, "mssql_up" + l), 1) << server << "\n" << run->log() << simErrors();
        // chain.json: 51 waits 15 s for 52, which waits 42 s for 53, which sleeps with its transaction open.
        EXPECT_EQ(SampleOf(answer.body, "mssql_blocked_sessions" + l), 2) << server;
        EXPECT_EQ(SampleOf(answer.body, "mssql_blocking_head_sessions" + l), 1) << server;
        EXPECT_EQ(SampleOf(answer.body, "mssql_blocking_idle_head_sessions" + l), 1) << server;
        EXPECT_EQ(SampleOf(answer.body, "mssql_blocked_wait_seconds_max" + l), 42) << server;
        EXPECT_EQ(SampleOf(answer.body, "mssql_blocked_wait_seconds_sum" + l), 57) << server;
    }
    // The servers saw the exporter's principal, never alice's, whose ticket the environment offered;
    // and her cache got no ticket of the exporter's.
    const std::string said = simErrors();
    EXPECT_NE(said.find("exporter@TARNWICK.TEST logs in as TARNWICK\\exporter"), std::string::npos) << said;
    EXPECT_EQ(said.find("alice"), std::string::npos) << said;
    QString tickets;
    ASSERT_EQ(s_realm->run(QStringLiteral("klist"), {}, QByteArray(), &tickets), 0) << qPrintable(tickets);
    EXPECT_TRUE(tickets.contains(QStringLiteral("krbtgt/TARNWICK.TEST"))) << qPrintable(tickets);
    EXPECT_FALSE(tickets.contains(QStringLiteral("MSSQLSvc"))) << qPrintable(tickets);
}

// What happens to the keytab between the exporter's start (which found it sound) and its first login.
struct TKeytabCase
{
    const char *name;
    std::function<void(const std::string &keytab, const std::string &stale)> spoil;
    std::string says; // the log's reason for the server's being down holds this; "{keytab}" its path
};

class ExporterBadKeytab : public ExporterKeytabTest, public ::testing::WithParamInterface<TKeytabCase>
{
};

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

TEST_P(ExporterBadKeytab, MakesTheServersDownWithTheReasonWithinTheScrape)
{
    const TKeytabCase &c = GetParam();
    const std::string keytab = keytabCopy();
    const std::string stale = keytabCopy(retiredKeytab(), "retired.keytab");
    auto run = startExporter(keytab);
    ASSERT_TRUE(run->running()) << run->log();
    c.spoil(keytab, stale);
    const HttpAnswer answer = run->scrape(8);
    ASSERT_EQ(answer.status, 200) << run->log();
    EXPECT_LT(answer.seconds, 8.0) << "within the scrape's own timeout";
    const std::string log = run->log();
    for (const std::string server : {"old", "current"}) {
        EXPECT_EQ(SampleOf(answer.body, "mssql_up{server=\"" + server + "\"}"), 0) << server << "\n" << log;
        const std::string line = "server=\"" + server + "\" msg=\"down: " + replaced(c.says, "{keytab}", keytab);
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// What happens to the keytab: keytab is its path, stale the path of a keytab whose key the realm
// has changed since.
void removed(const std::string &keytab, const std::string &)
{
    ::unlink(keytab.c_str());
}
void aFifoInstead(const std::string &keytab, const std::string &)
{
    ::unlink(keytab.c_str());
    ::mkfifo(keytab.c_str(), 0600);
}
void aFolderInstead(const std::string &keytab, const std::string &)
{
    ::unlink(keytab.c_str());
    ::mkdir(keytab.c_str(), 0700);
}
void readableByOthers(const std::string &keytab, const std::string &)
{
    ::chmod(keytab.c_str(), 0644);
}
// What ktutil leaves when every entry is deleted: the format's version, no key.
void everyKeyRemoved(const std::string &keytab, const std::string &)
{
    std::ofstream(keytab, std::ios::trunc) << std::string("\x05\x02", 2);
}
void aPasswordInstead(const std::string &keytab, const std::string &)
{
    std::ofstream(keytab, std::ios::trunc) << "password\n";
}
void aStaleKeyInstead(const std::string &keytab, const std::string &stale)
{
    ASSERT_EQ(::rename(stale.c_str(), keytab.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExporterBadKeytab,
    ::testing::Values(
        TKeytabCase{"missing", removed, "The keytab {keytab} is missing"},
        TKeytabCase{"a FIFO", aFifoInstead, "The keytab {keytab} cannot be read: it is not a regular file"},
        TKeytabCase{"a folder", aFolderInstead, "The keytab {keytab} cannot be read: it is a folder, not a regular file"},
        TKeytabCase{"readable by others", readableByOthers, "The keytab {keytab} has mode 0644; it must be 0600 or 0400"},
        TKeytabCase{"without keys", everyKeyRemoved,
                    "The Kerberos client keytab {keytab} holds no key, so no ticket can be had with it"},
        TKeytabCase{"no keytab at all", aPasswordInstead, "The Kerberos client keytab {keytab} cannot be read: "},
        TKeytabCase{"a key the realm has changed since", aStaleKeyInstead,
                    "The key of retired@TARNWICK.TEST in the Kerberos client keytab {keytab} is not the one the realm "
                    "TARNWICK.TEST holds for it now"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

} // namespace
