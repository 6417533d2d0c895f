// The fleet against simulators of the test's own: each server gets its own state with its reason,
// whatever the others do; the sessions keep out of the way; a server that goes, changes its password,
// hangs or is removed while it is read.
#include "FleetFixture.h"

#include "tests/support/HostileListener.h"

#include "data/WatchingConnection.h"
#include "platform/db/DriverThread.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"

#include <QDateTime>

#include <atomic>
#include <iostream>
#include <thread>

#include <signal.h>
#include <sys/types.h>

namespace fleettest {
namespace {

// A simulator stopped as by a hung machine, and let go on again before it is ended.
class Frozen
{
public:
    explicit Frozen(const testsupport::SimServer &sim) : m_pid(static_cast<pid_t>(sim.pid())) { ::kill(m_pid, SIGSTOP); }
    ~Frozen() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid;
};

// What the server's process list shows of the fleet: its sessions, by their program name.
int fleetSessions(const testsupport::SimServer &sim)
{
    db::TMSConnection connection;
    connection.SetServer(sim.serverName());
    connection.SetUsername(kUser);
    connection.SetPassword(kPassword);
    connection.SetLoginPrompt(false);
    connection.Open();
    db::TMSQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(QStringLiteral("select count(*) as n from master..sysprocesses where program_name = 'Tarnwick fleet'"));
    query.Open();
    return query.Fields(0).AsInteger();
}

class FleetWatch : public FleetFixture
{
};

TEST_F(FleetWatch, EachServerGetsItsOwnStateAndTheGoodOnesKeepTheirInterval)
{
    makeFleet();
    testsupport::SimServer &blocking = startScenario("chain.json");
    testsupport::SimServer &quiet = startScenario("empty.json", "sql2019");
    testsupport::SimServer &refusing = startSim({QStringLiteral("--fault"), QStringLiteral("refuse-login")});
    testsupport::SimServer &hanging = startScenario("empty.json");
    testsupport::SimServer &withoutRight = startSim(
        {QStringLiteral("--scenario"), scenarioFile(R"({"logins": [{"name": "monitor", "password": "m", "viewServerState": false}]})"),
         QStringLiteral("--profile"), QStringLiteral("sql2019")});
    testsupport::HostileListener silent(testsupport::HostileListener::Silent);

    const int b = add(blocking.serverName(), QStringLiteral("Payroll"));
    const int q = add(quiet.serverName());
    const int r = add(refusing.serverName());
    const int h = add(hanging.serverName());
    const int s = add(QString::fromStdString(silent.serverName()));
    QString why;
    const int n = fleet->Add({withoutRight.serverName(), TFleetAuth::Sql, QStringLiteral("monitor"), {}}, db::TSecret(u"m"), &why);
    ASSERT_NE(n, 0) << why.toStdString();

    ASSERT_TRUE(waitForState(b, TFleetState::Blocking));
    EXPECT_EQ(status(b).Heads, 1);
    EXPECT_EQ(status(b).Blocked, 2);
    EXPECT_EQ(status(b).LongestWait, 42000);
    EXPECT_EQ(status(b).SummedWait, 57000);
    EXPECT_TRUE(status(b).VersionText.startsWith(QLatin1String("Microsoft SQL Server  2000"))) << status(b).VersionText.toStdString();
    ASSERT_TRUE(waitForState(q, TFleetState::Quiet));
    EXPECT_GT(status(q).Processes, 0);
    EXPECT_TRUE(status(q).LastRead.isValid());
    ASSERT_TRUE(waitForState(r, TFleetState::LoginFailed));
    EXPECT_TRUE(status(r).Reason.contains(QLatin1String("Login failed"))) << status(r).Reason.toStdString();
    ASSERT_TRUE(waitForState(n, TFleetState::NoRight));
    EXPECT_TRUE(status(n).Reason.contains(QLatin1String("VIEW SERVER STATE"))) << status(n).Reason.toStdString();
    // The silent one is given up within its login time-out.
    ASSERT_TRUE(waitForState(s, TFleetState::Unreachable, 6000));

    // One that stops answering after its login is unreachable within its statement's time-out and the
    // cancel's; meanwhile the others are read at their interval as before.
    ASSERT_TRUE(waitForState(h, TFleetState::Quiet));
    const qint64 frozenAt = now();
    {
        Frozen frozen(hanging);
        ASSERT_TRUE(waitForState(h, TFleetState::Unreachable, 8000));
        const qint64 hungFor = now() - frozenAt;
        EXPECT_GE(readingsSince(q, frozenAt), int(hungFor / 300) - 3);
        EXPECT_GE(readingsSince(b, frozenAt), int(hungFor / 300) - 3);
    }
    // Back again, it is read again.
    EXPECT_TRUE(waitForState(h, TFleetState::Quiet, 10000));
}

TEST_F(FleetWatch, EachServerHasOneSessionUnderTheFleetsOwnProgramName)
{
    makeFleet(QString(), 100);
    testsupport::SimServer &sim = startScenario("empty.json");
    const int id = add(sim.serverName());
    ASSERT_TRUE(waitForState(id, TFleetState::Quiet));
    const qint64 since = now();
    ASSERT_TRUE(waitUntil([&] { return readingsSince(id, since) >= 5; }));
    EXPECT_EQ(fleetSessions(sim), 1);
    // The statements of a reading, and no other, again and again on that one session.
    const QStringList batches = sim.statements();
    EXPECT_EQ(batches.filter(QStringLiteral("set deadlock_priority low set lock_timeout")).size(), 1);
    EXPECT_GE(batches.filter(LeanStatusStatement()).size(), 5);
}

TEST_F(FleetWatch, APasswordChangedAtTheFifthReadingIsOneStateAndNoMoreLoginsUntilANewOne)
{
    makeFleet(QString(), 200);
    // The server's name moves to a server whose login has another password, as after a change.
    testsupport::SimServer &before = startScenario("empty.json");
    sims.push_back(std::make_unique<testsupport::SimServer>(
        QStringList{QStringLiteral("--login"), kUser + QStringLiteral(":changed-pw")}));
    testsupport::SimServer &after = *sims.back();
    testsupport::HostileListener name(testsupport::HostileListener::Proxy, before.port());
    const int id = add(QString::fromStdString(name.serverName()));
    ASSERT_TRUE(waitUntil([&] { return readingsSince(id, 0) >= 4; }));

    name.retarget(after.port());
    ASSERT_TRUE(waitForState(id, TFleetState::LoginFailed));
    EXPECT_TRUE(status(id).Reason.contains(QLatin1String("Login failed"))) << status(id).Reason.toStdString();
    // The refused password is not tried again: no lock-out of the login by its own watcher.
    const int logins = name.connections();
    const size_t reported = reports[id].size();
    runFor(1500);
    EXPECT_EQ(name.connections(), logins);
    EXPECT_EQ(reports[id].size(), reported);

    fleet->SetPassword(id, db::TSecret(u"changed-pw"));
    EXPECT_TRUE(waitForState(id, TFleetState::Quiet));
}

TEST_F(FleetWatch, ALostServerIsTriedAgainAfterAGrowingPauseAndReadAgainWhenItIsBack)
{
    makeFleet(QString(), 200);
    testsupport::HostileListener refusing(testsupport::HostileListener::CloseAtOnce);
    const int gone = add(QString::fromStdString(refusing.serverName()));
    runFor(2000);
    // Pauses of 0.1, 0.2, 0.4, 0.8, 0.8 s: five or six logins in two seconds, not twenty. Each failed
    // login also has the TLS probe ask the server why: two connections a login.
    EXPECT_GE(refusing.connections(), 3);
    EXPECT_LE(refusing.connections(), 14);
    EXPECT_EQ(state(gone), TFleetState::Unreachable);

    testsupport::SimServer &sim = startScenario("empty.json");
    testsupport::HostileListener link(testsupport::HostileListener::Proxy, sim.port());
    const int id = add(QString::fromStdString(link.serverName()));
    ASSERT_TRUE(waitForState(id, TFleetState::Quiet));
    link.retarget(sim.port()); // every link dropped, as by a network that went and came back
    ASSERT_TRUE(waitForState(id, TFleetState::Unreachable));
    EXPECT_TRUE(waitForState(id, TFleetState::Quiet));
}

// Removed while its reading hangs on a stopped server (time-outs of a minute), the server reports
// nothing more and its watch ends at once, not within its time-outs; the call that the driver still
// runs ends on its own thread once the server answers again.
TEST_F(FleetWatch, AServerRemovedWhileItsReadingRunsReportsNothingMoreAndItsWatchEnds)
{
    makeFleet(QString(), 200, longWaits());
    testsupport::SimServer &sim = startScenario("chain.json");
    const int id = add(sim.serverName());
    ASSERT_TRUE(waitForState(id, TFleetState::Blocking));
    {
        Frozen frozen(sim);
        // The next reading starts within the interval and hangs on the stopped server.
        const qint64 frozenAt = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(waitUntil([&] { return fleet->BusySince(id) >= frozenAt; }));
        const size_t reported = reports[id].size();
        QElapsedTimer removal;
        removal.start();
        fleet->Remove(id);
        EXPECT_LT(removal.elapsed(), 1000);
        EXPECT_EQ(fleet->Entry(id), nullptr);
        EXPECT_TRUE(fleet->Entries().empty());
        EXPECT_TRUE(waitUntil([] { return TServerWatch::RunningCount() == 0; }, 3000))
            << "the watch waits for its time-outs";
        const qint64 endedMs = removal.elapsed();
        std::cout << "[ MEASURED ] watch ended " << endedMs << " ms after its removal\n";
        // Whatever it found on its way out, had it been sent, has come by now.
        runFor(100);
        EXPECT_EQ(reports[id].size(), reported);
        // The reading's call is still inside the driver, on its own thread, while the server is stopped.
        EXPECT_GE(db::TDriverThread::RetiredRunning(), 1);
    }
    EXPECT_TRUE(db::TDriverThread::WaitForRetired(20000)) << "the server answers again: the call returns";
}

// The fleet's end, as the program's: a watch inside a login that a stopped server never answers is
// given up at once (not after the fleet's 3 s or the login's time-out); the login that the driver
// still runs ends on its own thread once the server answers (it logged in after all: logged out).
TEST_F(FleetWatch, TheFleetsEndDoesNotWaitForAWatchInAHungLogin)
{
    makeFleet(QString(), 200, longWaits());
    testsupport::SimServer &sim = startScenario("empty.json");
    {
        Frozen frozen(sim);
        const int id = add(sim.serverName());
        ASSERT_TRUE(waitUntil([&] { return fleet->BusySince(id) != 0; }));
        QElapsedTimer end;
        end.start();
        fleet.reset();
        const qint64 endMs = end.elapsed();
        std::cout << "[ MEASURED ] the fleet's end took " << endMs << " ms with a watch in a hung login\n";
        EXPECT_LT(endMs, 2000);
        EXPECT_TRUE(waitUntil([] { return TServerWatch::RunningCount() == 0; }, 1000));
    }
    EXPECT_TRUE(db::TDriverThread::WaitForRetired(20000));
    // A login that went through after all was logged out again.
    EXPECT_EQ(fleetSessions(sim), 0);
}

// A watching connection stopped inside a statement that the server would answer in half a minute:
// the waiting thread is free at once, the cancel goes to the server (which answers it) and nobody
// waits for its answer; the call ends on the driver thread alone and gives the handle back; the
// connection logs in again once waits are allowed.
TEST_F(FleetWatch, AWatchingConnectionStoppedInAStatementIsFreeAtOnce)
{
    testsupport::SimServer &sim = startScenario("empty.json");
    TWatchingConnectionSettings s;
    s.Server = sim.serverName();
    s.Username = kUser;
    s.LoginTimeoutSeconds = 60;
    s.QueryTimeoutSeconds = 60;
    s.ApplicationName = QStringLiteral("Tarnwick fleet");
    std::unique_ptr<db::TMSConnection> conn = MakeWatchingConnection(s);
    conn->SetPassword(kPassword);
    OpenWatchingSession(*conn, 1000);
    ASSERT_TRUE(conn->Connected());

    std::atomic<bool> inStatement{false};
    std::atomic<qint64> heldMs{-1};
    std::thread worker([&] {
        QElapsedTimer clock;
        clock.start();
        inStatement = true;
        try {
            conn->ExecSQL(QStringLiteral("waitfor delay '00:00:30'"));
        } catch (const std::exception &) {
            // A stopped wait ends as the user's Cancel does: an entry, then a silent abort.
        }
        heldMs = clock.elapsed();
    });
    ASSERT_TRUE(waitUntil([&] { return inStatement.load(); }));
    conn->StopWaits();
    worker.join();
    std::cout << "[ MEASURED ] the statement's thread was free " << heldMs << " ms after it began\n";
    EXPECT_LT(heldMs, 3000);
    EXPECT_FALSE(conn->Connected());
    EXPECT_TRUE(db::TDriverThread::WaitForRetired(10000)) << "the server answered the cancel: the call returned";

    conn->AllowWaits();
    conn->SetPassword(kPassword); // wiped at every login
    OpenWatchingSession(*conn, 1000);
    EXPECT_TRUE(conn->Connected());
    CloseWatchingConnection(*conn);
    conn.reset();
    EXPECT_TRUE(waitUntil([&] { return fleetSessions(sim) == 0; }));
}

TEST_F(FleetWatch, TheSameServerIsNotWatchedTwice)
{
    makeFleet();
    testsupport::SimServer &sim = startScenario("empty.json");
    ASSERT_NE(add(sim.serverName(), QStringLiteral("Payroll")), 0);
    QString why;
    EXPECT_EQ(fleet->Add({QStringLiteral("127.0.0.1,%1").arg(sim.port()), TFleetAuth::Windows, {}, {}}, std::nullopt, &why), 0);
    EXPECT_EQ(why, QStringLiteral("%1 is watched already, in the group Payroll.").arg(sim.serverName()));
    EXPECT_EQ(fleet->Add({QStringLiteral("no server!"), TFleetAuth::Sql, kUser, {}}, db::TSecret(kPassword), &why), 0);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(fleet->Entries().size(), 1u);
}

} // namespace
} // namespace fleettest
