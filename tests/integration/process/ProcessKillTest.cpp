#include "ProcessFixture.h"

#include "BareOdbc.h"

#include "platform/db/MSError.h"

#include <chrono>
#include <future>
#include <thread>

namespace processtest {
namespace {

class ProcessKill : public ProcessFixture
{
protected:
    QStringList texts(const std::vector<HistoryEntry> &entries) const
    {
        QStringList out;
        for (const HistoryEntry &e : entries)
            out << e.text;
        return out;
    }
    QList<int> types(const std::vector<HistoryEntry> &entries) const
    {
        QList<int> out;
        for (const HistoryEntry &e : entries)
            out << e.type;
        return out;
    }
    // The statements "Kill N" among the batches since count.
    QStringList killsSince(int count) const
    {
        QStringList out;
        for (const QString &b : batchesSince(count)) {
            if (b.startsWith(QLatin1String("Kill ")))
                out << b;
        }
        return out;
    }
    // The kill entry that the row of spid gives, read from the row itself.
    QString killEntryOf(int spid)
    {
        const int row = rowOf(spid);
        EXPECT_GE(row, 0);
        auto text = [&](const char *name) { return q->ValueAt(row, q->FindFieldIndex(QString::fromUtf8(name))).toString(); };
        return QStringLiteral("Kill process №%1 (DB - %2, User - %3, Program - %4)")
            .arg(spid)
            .arg(text("DBName"), text("loginame"), text("program_name"));
    }
    void expectConnectionIdentity(const std::vector<HistoryEntry> &entries)
    {
        for (const HistoryEntry &e : entries) {
            if (e.type == 3)
                continue;
            EXPECT_EQ(e.user, dm->UserName) << e.text.toStdString();
            EXPECT_EQ(e.server, dm->ServerName) << e.text.toStdString();
            EXPECT_TRUE(e.db.isEmpty()) << e.text.toStdString();
        }
    }
};

TEST_F(ProcessKill, KillCurrentProcessWritesItsEntryKillsAndReadsTheListAgain)
{
    startScenario(QStringLiteral("chain.json"));
    dm->RequeryQuery(q);
    ASSERT_GE(rowOf(53), 0);
    q->SetRecNo(rowOf(53));
    const QString entry = killEntryOf(53);
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillCurrentProcess();

    // The kill's entry, then at the reading after it what the kill did to the chain 53 headed
    // (51 waits for 52, 52 for 53): 52 went on, 51 still waits, now for 52.
    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, 4);
    EXPECT_EQ(entries[0].text, entry);
    EXPECT_EQ(entries[1].type, 1);
    EXPECT_EQ(entries[1].text, QStringLiteral("Process \u2116""52 now blocks 1 of the processes that \u2116""53 blocked; 1 went on"));
    expectConnectionIdentity(entries);
    EXPECT_EQ(batchesSince(batches), (QStringList{QStringLiteral("Kill 53"), kProcessStatement}));
    EXPECT_EQ(rowOf(53), -1);
    EXPECT_EQ(q->RecNo(), 0);
}

TEST_F(ProcessKill, ARefusedKillLeavesTheKillEntryThenTheErrorAndTheListAsItWas)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--fault"), QStringLiteral("error-on=Kill")});
    dm->RequeryQuery(q);
    q->SetRecNo(rowOf(52));
    const QString entry = killEntryOf(52);
    const QList<int> listBefore = spids();
    const size_t before = history().size();
    const int batches = batchCount();

    EXPECT_THROW(dm->KillCurrentProcess(), db::EMSError);

    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, 4);
    EXPECT_EQ(entries[0].text, entry);
    EXPECT_EQ(entries[1].type, 3);
    EXPECT_EQ(batchesSince(batches), QStringList{QStringLiteral("Kill 52")}); // not read again
    EXPECT_EQ(spids(), listBefore);
    EXPECT_EQ(currentSpid(), 52);
}

// The server refuses to kill the program's own connection: the same road as any refused kill.
TEST_F(ProcessKill, KillingTheProgramsOwnConnectionIsRefusedByTheServer)
{
    startScenario(QStringLiteral("empty.json"));
    QVariant own;
    dm->ExecScalar(QStringLiteral("select @@spid"), own);
    dm->RequeryQuery(q);
    ASSERT_GE(rowOf(own.toInt()), 0);
    q->SetRecNo(rowOf(own.toInt()));
    const QString entry = killEntryOf(own.toInt());
    const size_t before = history().size();

    EXPECT_THROW(dm->KillCurrentProcess(), db::EMSError);

    const std::vector<HistoryEntry> entries = historySince(before);
    EXPECT_EQ(types(entries), (QList<int>{4, 3}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, entry);
    EXPECT_TRUE(dm->MainConnection->Connected());
    EXPECT_EQ(currentSpid(), own.toInt());
}

// 51 is blocked by 52 and 52 by 53: the blocker of the first blocked row in the list's order dies.
TEST_F(ProcessKill, UnblockingAChainKillsInTheListsOrder)
{
    struct Case
    {
        const char *order;
        QStringList kills;
        QString chains; // the one line on what the command's kills did to their chains
    } cases[] = {
        {"spid ASC", {QStringLiteral("Kill 52")}, QStringLiteral("The chain of process \u2116""52 is cleared: 1 process went on")},
        {"spid DESC", {QStringLiteral("Kill 53"), QStringLiteral("Kill 52")},
         QStringLiteral("The chains of processes \u2116""53 and \u2116""52 are cleared: 1 process went on")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        startScenario(QStringLiteral("chain.json"));
        q->SetOrderFields(QString::fromUtf8(c.order));
        dm->RequeryQuery(q);
        ASSERT_GE(rowOf(51), 0);
        q->SetRecNo(rowOf(51));
        QStringList expectedEntries{QStringLiteral("Start unblocking...")};
        for (const QString &kill : c.kills)
            expectedEntries << killEntryOf(kill.mid(5).toInt());
        expectedEntries << QStringLiteral("End unblocking.") << c.chains;
        const size_t before = history().size();
        const int batches = batchCount();

        dm->KillBlockingProcesses();

        const std::vector<HistoryEntry> entries = historySince(before);
        EXPECT_EQ(texts(entries), expectedEntries);
        QList<int> expectedTypes{1};
        for (int i = 0; i < c.kills.size(); ++i)
            expectedTypes << 4;
        expectedTypes << 1 << 1;
        EXPECT_EQ(types(entries), expectedTypes);
        expectConnectionIdentity(entries);
        EXPECT_EQ(killsSince(batches), c.kills);
        EXPECT_FALSE(q->Filtered());
        EXPECT_EQ(currentSpid(), 51); // the row the user was on, still listed
        for (const QVariant &blocked : column(QStringLiteral("blocked")))
            EXPECT_LE(blocked.toInt(), 0);
        TearDown();
    }
}

TEST_F(ProcessKill, NothingBlockedWritesStartAndEndAndReadsTheListOnce)
{
    startScenario(QStringLiteral("empty.json"));
    dm->RequeryQuery(q);
    ASSERT_GT(q->RecordCount(), 1);
    q->SetRecNo(q->RecordCount() - 1);
    const int spid = currentSpid();
    const size_t before = history().size();
    const int batches = batchCount();
    dm->KillBlockingProcesses();
    EXPECT_EQ(texts(historySince(before)), (QStringList{QStringLiteral("Start unblocking..."), QStringLiteral("End unblocking.")}));
    EXPECT_EQ(batchesSince(batches), QStringList{kProcessStatement});
    EXPECT_EQ(currentSpid(), spid);
    EXPECT_FALSE(q->Filtered());
}

TEST_F(ProcessKill, ARefusedKillEndsUnblockingWithTheFilterOffOnTheRefusedRow)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--fault"), QStringLiteral("error-on=Kill")});
    q->SetOrderFields(QStringLiteral("spid ASC"));
    dm->RequeryQuery(q);
    const QString entry = killEntryOf(52);
    const size_t before = history().size();

    EXPECT_THROW(dm->KillBlockingProcesses(), db::EMSError);

    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, QStringLiteral("Start unblocking..."));
    EXPECT_EQ(entries[1].type, 4);
    EXPECT_EQ(entries[1].text, entry);
    EXPECT_EQ(entries[2].type, 3);
    EXPECT_FALSE(q->Filtered());
    EXPECT_EQ(currentSpid(), 52);
}

// A blocker that rolls back from the command's own kill is killed once: the next pass notes it once
// and goes on with the next blocked row, of which there is none.
TEST_F(ProcessKill, ABlockerRollingBackFromItsKillIsNotKilledAgain)
{
    startScenario(QStringLiteral("survivor.json"));
    dm->RequeryQuery(q);
    const QString entry = killEntryOf(52);
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillBlockingProcesses();

    EXPECT_EQ(killsSince(batches), QStringList{QStringLiteral("Kill 52")});
    EXPECT_TRUE(batchesSince(batches).contains(QStringLiteral("KILL 52 WITH STATUSONLY")));
    EXPECT_EQ(texts(historySince(before)),
              (QStringList{QStringLiteral("Start unblocking..."), entry,
                           QStringLiteral("Process \u2116""52 is rolling back (0%): not killed again"),
                           QStringLiteral("End unblocking.")}));
    expectConnectionIdentity(historySince(before));
    EXPECT_FALSE(q->Filtered());
}

// A blocker that takes its kills and stays as it was (the server cannot reach it): the bound ends
// the command, and the one line on the chain says that it still blocks.
TEST_F(ProcessKill, ABlockerThatSurvivesItsKillsEndsUnblockingAtTheBound)
{
    startOwnScenario(R"({"processes": [{"spid": 60, "ignoresKill": true, "cmd": "SELECT"}, {"spid": 61, "blocked": 60}]})");
    dm->RequeryQuery(q);
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillBlockingProcesses();

    const std::vector<HistoryEntry> entries = historySince(before);
    EXPECT_EQ(killsSince(batches), (QStringList{QStringLiteral("Kill 60"), QStringLiteral("Kill 60"), QStringLiteral("Kill 60")}));
    ASSERT_EQ(entries.size(), 7u) << qPrintable(texts(entries).join('\n'));
    EXPECT_EQ(entries[0].text, QStringLiteral("Start unblocking..."));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(entries[i].type, 4);
        EXPECT_TRUE(entries[i].text.startsWith(QStringLiteral("Kill process \u2116""60 ")));
    }
    EXPECT_EQ(entries[4].type, 1);
    EXPECT_EQ(entries[4].text, QStringLiteral("Unblocking stopped: process \u2116""60 still blocks process \u2116""61 after 3 kills."));
    EXPECT_EQ(entries[5].text, QStringLiteral("End unblocking."));
    EXPECT_EQ(entries[6].text, QStringLiteral("Process \u2116""60 still blocks 1 of the processes it blocked"));
    expectConnectionIdentity(entries);
    EXPECT_FALSE(q->Filtered());
}

// A blocked row whose blocker the list does not show: nothing is killed in its place and the
// command ends, back on the row the user was on.
TEST_F(ProcessKill, ABlockerThatIsNotListedEndsUnblocking)
{
    startOwnScenario(R"({"processes": [{"spid": 60, "blocked": 99}, {"spid": 61}]})");
    dm->RequeryQuery(q);
    ASSERT_GE(rowOf(60), 0);
    ASSERT_EQ(rowOf(99), -1);
    q->SetRecNo(rowOf(61));
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillBlockingProcesses();

    EXPECT_EQ(texts(historySince(before)), (QStringList{QStringLiteral("Start unblocking..."), QStringLiteral("End unblocking.")}));
    EXPECT_TRUE(killsSince(batches).isEmpty());
    EXPECT_FALSE(q->Filtered());
    EXPECT_EQ(currentSpid(), 61);
}

// Real clients: one holds a lock in a transaction, another waits for it; unblocking kills the
// holder and the waiter goes on.
TEST_F(ProcessKill, UnblockingKillsTheHolderOfARealLockAndTheWaiterGoesOn)
{
    startScenario(QStringLiteral("empty.json"));
    const QString driver = QStringLiteral(TARNWICK_TDSODBC_DRIVER);
    testsupport::BareOdbc holder(driver, sim->port(), kUser, kPassword, QStringLiteral("holder"));
    holder.exec(QStringLiteral("begin tran\r\nupdate pubs..authors set au_lname = au_lname where au_id = '172-32-1176'"));

    std::promise<void> started;
    auto waiter = std::async(std::launch::async, [&] {
        testsupport::BareOdbc conn(driver, sim->port(), kUser, kPassword, QStringLiteral("waiter"));
        started.set_value();
        conn.exec(QStringLiteral("update pubs..authors set au_lname = au_lname where au_id = '172-32-1176'"));
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Bounded wait until the server lists the waiter as blocked.
    const int programField = [&] { dm->RequeryQuery(q); return q->FindFieldIndex(QStringLiteral("program_name")); }();
    int holderSpid = 0;
    for (int attempt = 0; attempt < 100 && holderSpid == 0; ++attempt) {
        dm->RequeryQuery(q);
        for (int i = 0; i < q->RecordCount(); ++i) {
            if (q->ValueAt(i, programField).toString() == QLatin1String("waiter")
                && q->ValueAt(i, q->FindFieldIndex(QStringLiteral("blocked"))).toInt() > 0)
                holderSpid = q->ValueAt(i, q->FindFieldIndex(QStringLiteral("blocked"))).toInt();
        }
        if (holderSpid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(holderSpid, 0) << "the waiter was never listed as blocked";
    EXPECT_EQ(q->ValueAt(rowOf(holderSpid), programField).toString(), QStringLiteral("holder"));
    const QString entry = killEntryOf(holderSpid);
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillBlockingProcesses();

    EXPECT_EQ(killsSince(batches), QStringList{QStringLiteral("Kill %1").arg(holderSpid)});
    EXPECT_EQ(texts(historySince(before)),
              (QStringList{QStringLiteral("Start unblocking..."), entry, QStringLiteral("End unblocking."),
                           QStringLiteral("The chain of process \u2116%1 is cleared: 1 process went on").arg(holderSpid)}));
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NO_THROW(waiter.get());
    EXPECT_EQ(rowOf(holderSpid), -1);
}

} // namespace
} // namespace processtest
