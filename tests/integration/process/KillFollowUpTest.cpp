// What follows a kill, through the real stack against tarnwick-sim: the session is looked at again
// right before a confirmed kill, a rollback is asked after (KILL n WITH STATUSONLY) until it ends,
// and the history says once how it ended and what the kill did to the chain it headed.
#include "ProcessFixture.h"

#include "BareOdbc.h"

#include "data/KillFollowUp.h"
#include "data/SessionCheck.h"

#include "platform/db/MSError.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace processtest {
namespace {

// Reads the list again until cond holds, within timeoutMs.
bool readUntil(TDM &dm, const std::function<bool()> &cond, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        dm.RequeryQuery(dm.ProcessQuery);
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class KillFollowUp : public ProcessFixture, public ::testing::WithParamInterface<const char *>
{
protected:
    void startOwnProfiled(const QByteArray &json)
    {
        QFile file(m_work.filePath(QStringLiteral("scenario.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        start({QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--profile"), QString::fromLatin1(GetParam())});
    }
    QStringList textsSince(size_t count) const
    {
        QStringList out;
        for (const HistoryEntry &e : historySince(count))
            out << e.text;
        return out;
    }
    int countSince(int batches, const QString &what) const
    {
        int n = 0;
        for (const QString &b : batchesSince(batches))
            n += b == what ? 1 : 0;
        return n;
    }
    QTemporaryDir m_work;
};

INSTANTIATE_TEST_SUITE_P(Generations, KillFollowUp, ::testing::Values("sql2000", "sql2019"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The head's session ended while the box was open and a new session took its spid: Yes kills nothing
// of the new session, and the history says why.
TEST_P(KillFollowUp, AConfirmedKillOfASpidThatIsNowAnotherSessionKillsNothing)
{
    start({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("empty.json")),
           QStringLiteral("--profile"), QString::fromLatin1(GetParam())});
    const QString driver = QStringLiteral(TARNWICK_TDSODBC_DRIVER);
    auto oldHead = std::make_unique<testsupport::BareOdbc>(driver, sim->port(), kUser, kPassword, QStringLiteral("old-head"));
    const int program = [&] { dm->RequeryQuery(q); return q->FindFieldIndex(QStringLiteral("program_name")); }();
    const auto spidOf = [&](const QString &app) {
        for (int i = 0; i < q->RecordCount(); ++i) {
            if (q->ValueAt(i, program).toString() == app)
                return q->ValueAt(i, q->FindFieldIndex(QStringLiteral("spid"))).toInt();
        }
        return 0;
    };
    const int spid = spidOf(QStringLiteral("old-head"));
    ASSERT_NE(spid, 0);
    const std::optional<TConfirmedSession> confirmed = ListedSession(q, spid);
    ASSERT_TRUE(confirmed.has_value());

    // While the box is open (a while: the server's clock moves past the old login's tick), the
    // session goes and a new one comes on the same spid.
    ASSERT_TRUE(readUntil(*dm, [&] {
        QVariant serverNow;
        dm->ExecScalar(QStringLiteral("select getdate()"), serverNow);
        return serverNow.toDateTime() > confirmed->loginTime.addMSecs(20);
    }));
    oldHead.reset();
    ASSERT_TRUE(readUntil(*dm, [&] { return spidOf(QStringLiteral("old-head")) == 0; }));
    testsupport::BareOdbc newcomer(driver, sim->port(), kUser, kPassword, QStringLiteral("newcomer"));
    ASSERT_TRUE(readUntil(*dm, [&] { return spidOf(QStringLiteral("newcomer")) == spid; })) << "the server hands out the lowest spid";
    const std::optional<TConfirmedSession> now = ListedSession(q, spid);
    ASSERT_NE(now->loginTime, confirmed->loginTime);

    const size_t before = history().size();
    const int batches = batchCount();
    dm->KillConfirmedProcess(*confirmed);

    EXPECT_EQ(countSince(batches, QStringLiteral("Kill %1").arg(spid)), 0) << qPrintable(batchesSince(batches).join('\n'));
    EXPECT_EQ(textsSince(before), QStringList{QStringLiteral("Process \u2116%1 is now another session (logged in %2): not killed")
                                                  .arg(spid)
                                                  .arg(now->loginTime.toString(QStringLiteral("HH:mm:ss")))});
    EXPECT_EQ(spidOf(QStringLiteral("newcomer")), spid) << "the new session lives on";
    EXPECT_NO_THROW(newcomer.exec(QStringLiteral("select 1")));

    // The same session confirmed: the kill of the Part, with its entry and statement.
    const std::optional<TConfirmedSession> same = ListedSession(q, spid);
    const int again = batchCount();
    dm->KillConfirmedProcess(*same);
    EXPECT_EQ(countSince(again, QStringLiteral("Kill %1").arg(spid)), 1);
    EXPECT_TRUE(history()[before + 1].text.startsWith(QStringLiteral("Kill process \u2116%1 (DB - master").arg(spid)));
    EXPECT_EQ(history()[before + 1].type, 4);
}

// A rollback of its own: the reading after the kill lists it as KILLED/ROLLBACK and asks how far it
// is; the progress is there for the page and the status, not in the history; one entry when it
// ends, then the line on the chain it headed.
TEST_P(KillFollowUp, ARollbackIsFollowedToItsEndWithOneEntryThenTheChainsLine)
{
    startOwnProfiled(R"({"processes": [{"spid": 60, "rollbackSeconds": 1.5, "open_tran": 1, "cmd": "UPDATE"},
                                       {"spid": 61, "blocked": 60}, {"spid": 62, "blocked": 61}]})");
    std::vector<TKillRecord> kills;
    QObject::connect(dm.get(), &TDM::ProcessKilled, [&](const TKillRecord &r) { kills.push_back(r); });
    struct Ended
    {
        qint32 spid;
        QDateTime loginTime;
        qint64 ms;
        QString entry;
    };
    std::vector<Ended> ended;
    QObject::connect(dm->KillFollowUp, &TKillFollowUp::RolledBack,
                     [&](qint32 spid, const QDateTime &t, qint64 ms, const QString &entry) { ended.push_back({spid, t, ms, entry}); });
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Locate(QStringLiteral("spid"), 60));
    const size_t before = history().size();
    const int batches = batchCount();

    dm->KillCurrentProcess();

    const QStringList sent = batchesSince(batches);
    ASSERT_EQ(sent.size(), 3) << qPrintable(sent.join('\n'));
    EXPECT_EQ(sent[0], QStringLiteral("Kill 60"));
    EXPECT_TRUE(sent[1].startsWith(QStringLiteral("Select * from "))) << "the list read again";
    EXPECT_EQ(sent[2], QStringLiteral("KILL 60 WITH STATUSONLY"));
    EXPECT_TRUE(dm->KillFollowUp->RollbacksUnderWay());
    EXPECT_TRUE(dm->KillFollowUp->ProgressOf(60).startsWith(QStringLiteral("rolling back: "))) << qPrintable(dm->KillFollowUp->ProgressOf(60));
    EXPECT_TRUE(dm->KillFollowUp->StatusText().startsWith(QStringLiteral("Process \u2116""60 rolling back: ")))
        << qPrintable(dm->KillFollowUp->StatusText());
    // Asked again at once: at most once a second.
    const int polled = batchCount();
    dm->KillFollowUp->Poll();
    EXPECT_EQ(batchCount(), polled);

    ASSERT_TRUE(readUntil(*dm, [&] { return rowOf(60) < 0; }));
    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 3u) << qPrintable(textsSince(before).join('\n'));
    EXPECT_EQ(entries[0].type, 4);
    EXPECT_TRUE(entries[1].text.startsWith(QStringLiteral("Process \u2116""60 rolled back in "))) << qPrintable(entries[1].text);
    // 61 waited for 60, 62 for 61: 61 went on, 62 still waits for it.
    EXPECT_EQ(entries[2].text, QStringLiteral("Process \u2116""61 now blocks 1 of the processes that \u2116""60 blocked; 1 went on"));
    EXPECT_GE(countSince(batches, QStringLiteral("KILL 60 WITH STATUSONLY")), 2);
    EXPECT_FALSE(dm->KillFollowUp->RollbacksUnderWay());
    EXPECT_TRUE(dm->KillFollowUp->StatusText().isEmpty());
    // Once gone, it is asked after no more.
    const int after = batchCount();
    dm->RequeryQuery(q);
    EXPECT_EQ(countSince(after, QStringLiteral("KILL 60 WITH STATUSONLY")), 0);

    // For the record of the server: the kill, then how long its rollback took.
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].spid, 60);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].spid, 60);
    EXPECT_EQ(ended[0].loginTime, kills[0].loginTime);
    EXPECT_GE(ended[0].ms, 1000);
    EXPECT_EQ(ended[0].entry, entries[1].text);
    // The list read every 50 ms: its end is known to well within a second.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" rolled back in \\d+ s$")).match(entries[1].text).hasMatch())
        << qPrintable(entries[1].text);
}

// A rollback whose end no reading saw within a second (the list not read between the kill's own
// reading and the one after the end): its entry says the bound, not a figure it does not know.
TEST_P(KillFollowUp, ARollbackThatNoReadingSawEndIsSaidAsItsBound)
{
    startOwnProfiled(R"({"processes": [{"spid": 60, "rollbackSeconds": 1.5, "open_tran": 1, "cmd": "UPDATE"},
                                       {"spid": 61, "blocked": 60}]})");
    qint64 rolledBackMs = -1;
    QObject::connect(dm->KillFollowUp, &TKillFollowUp::RolledBack,
                     [&](qint32, const QDateTime &, qint64 ms, const QString &) { rolledBackMs = ms; });
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Locate(QStringLiteral("spid"), 60));
    const size_t before = history().size();
    dm->KillCurrentProcess();
    ASSERT_TRUE(dm->KillFollowUp->RollbacksUnderWay());
    // Asked plainly, not through a reading of the list, until the session is gone.
    QElapsedTimer clock;
    clock.start();
    QVariant listed = 1;
    while (listed.toInt() != 0 && clock.elapsed() < 10000) {
        dm->ExecScalar(QStringLiteral("select count(*) from master..sysprocesses where spid = 60"), listed);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(listed.toInt(), 0);
    dm->RequeryQuery(q);

    const QStringList texts = textsSince(before);
    ASSERT_GE(texts.size(), 2) << qPrintable(texts.join('\n'));
    ASSERT_GE(rolledBackMs, 1000);
    EXPECT_EQ(texts[1], QStringLiteral("Process \u2116""60 rolled back in under %1 s").arg((rolledBackMs + 999) / 1000));
}

// A server that refuses the report (an old server, a login without the right): one entry in its
// words, no box, no further questions; the kill and the rollback's end are reported as before.
TEST_P(KillFollowUp, ARefusedReportIsOneEntryAndTheRollbackIsFollowedByTheListAlone)
{
    QFile file(m_work.filePath(QStringLiteral("scenario.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"processes": [{"spid": 60, "rollbackSeconds": 0.5, "cmd": "UPDATE"}, {"spid": 61, "blocked": 60}]})");
    file.close();
    start({QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--profile"), QString::fromLatin1(GetParam()),
           QStringLiteral("--fault"), QStringLiteral("error-on=KILL 60 WITH")});
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Locate(QStringLiteral("spid"), 60));
    const size_t before = history().size();
    const int batches = batchCount();

    EXPECT_NO_THROW(dm->KillCurrentProcess());
    ASSERT_TRUE(readUntil(*dm, [&] { return rowOf(60) < 0; }));

    EXPECT_EQ(countSince(batches, QStringLiteral("KILL 60 WITH STATUSONLY")), 1);
    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 4u) << qPrintable(textsSince(before).join('\n'));
    EXPECT_EQ(entries[0].type, 4);
    EXPECT_EQ(entries[1].type, 3);
    EXPECT_TRUE(entries[1].text.contains(QStringLiteral("KILL 60 WITH"))) << qPrintable(entries[1].text);
    EXPECT_TRUE(entries[2].text.startsWith(QStringLiteral("Process \u2116""60 rolled back in ")));
    EXPECT_EQ(entries[3].text, QStringLiteral("The chain of process \u2116""60 is cleared: 1 process went on"));
    EXPECT_TRUE(dm->MainConnection->Connected());
}

// A rollback that never ends: followed while it makes progress; past the statement timeout without
// any, one entry and no further questions. The chain's line says who still blocks.
TEST_P(KillFollowUp, ARollbackWithoutProgressIsNoLongerFollowedAfterTheStatementTimeout)
{
    startOwnProfiled(R"({"processes": [{"spid": 52, "survivesKill": true, "cmd": "UPDATE"}, {"spid": 51, "blocked": 52}]})");
    dm->MainConnection->SetQueryTimeout(1);
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Locate(QStringLiteral("spid"), 52));
    const size_t before = history().size();
    dm->KillCurrentProcess();
    ASSERT_TRUE(dm->KillFollowUp->RollbacksUnderWay());

    QElapsedTimer clock;
    clock.start();
    while (dm->KillFollowUp->RollbacksUnderWay() && clock.elapsed() < 10000) {
        dm->KillFollowUp->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(dm->KillFollowUp->RollbacksUnderWay());
    const int batches = batchCount();
    dm->KillFollowUp->Poll();
    dm->RequeryQuery(q);
    EXPECT_EQ(countSince(batches, QStringLiteral("KILL 52 WITH STATUSONLY")), 0) << "no longer asked";
    EXPECT_EQ(textsSince(before).mid(1),
              (QStringList{QStringLiteral("Process \u2116""52 is still rolling back: 0%, about 0 s left, without progress for 1 s: "
                                          "no longer followed"),
                           QStringLiteral("Process \u2116""52 still blocks 1 of the processes it blocked")}));
}

// The link goes while a rollback is followed: the connection's road (its error, Disconnect from),
// and nothing is asked after on the next connection.
TEST_P(KillFollowUp, ALostLinkDuringARollbackEndsTheFollowing)
{
    startOwnProfiled(R"({"processes": [{"spid": 60, "rollbackSeconds": 30, "cmd": "UPDATE"}, {"spid": 61, "blocked": 60}]})");
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Locate(QStringLiteral("spid"), 60));
    dm->KillCurrentProcess();
    ASSERT_TRUE(dm->KillFollowUp->RollbacksUnderWay());
    sim->stop();
    QElapsedTimer clock;
    clock.start();
    bool thrown = false;
    while (!thrown && clock.elapsed() < 10000) {
        try {
            dm->KillFollowUp->Poll();
        } catch (const db::EMSError &) {
            thrown = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(dm->MainConnection->Connected());
    EXPECT_FALSE(dm->KillFollowUp->RollbacksUnderWay());
    EXPECT_TRUE(dm->KillFollowUp->ProgressOf(60).isEmpty());
}

// Kill-all on a chain whose head rolls back: one kill, the passes after it note once that it rolls
// back, and the one line on the chains comes when the rollback has ended, after its entry.
TEST_P(KillFollowUp, UnblockingWaitsForTheRollbackBeforeItsOneLineOnTheChains)
{
    startOwnProfiled(R"({"processes": [{"spid": 60, "rollbackSeconds": 0.8, "cmd": "UPDATE"}, {"spid": 61, "blocked": 60},
                                       {"spid": 70}, {"spid": 71, "blocked": 70}]})");
    dm->RequeryQuery(q);
    const size_t before = history().size();
    const int batches = batchCount();
    dm->KillBlockingProcesses();
    EXPECT_EQ(countSince(batches, QStringLiteral("Kill 60")), 1);
    EXPECT_EQ(countSince(batches, QStringLiteral("Kill 70")), 1);
    ASSERT_TRUE(readUntil(*dm, [&] { return rowOf(60) < 0; }));
    dm->RequeryQuery(q);
    const QStringList texts = textsSince(before);
    ASSERT_EQ(texts.size(), 7) << qPrintable(texts.join('\n'));
    EXPECT_EQ(texts[0], QStringLiteral("Start unblocking..."));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Kill process \u2116""60 ")));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Process \u2116""60 is rolling back (")) && texts[2].endsWith(QStringLiteral("): not killed again")))
        << qPrintable(texts[2]);
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("Kill process \u2116""70 ")));
    EXPECT_EQ(texts[4], QStringLiteral("End unblocking."));
    EXPECT_TRUE(texts[5].startsWith(QStringLiteral("Process \u2116""60 rolled back in ")));
    EXPECT_EQ(texts[6], QStringLiteral("The chains of processes \u2116""60 and \u2116""70 are cleared: 2 processes went on"));
}

} // namespace
} // namespace processtest
