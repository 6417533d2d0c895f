// The process list on both server generations: the one with syslocks gets the statement to the
// character, the later one reads its locks from sys.dm_tran_locks and everything else stays.
#include "ProcessFixture.h"

#include <algorithm>

namespace processtest {
namespace {

class Generation : public ProcessFixture
{
protected:
    QStringList processBatches(int since) const
    {
        QStringList out;
        for (const QString &b : batchesSince(since)) {
            if (b.startsWith(QLatin1String("Select * from ")))
                out << b;
        }
        return out;
    }
};

TEST_F(Generation, OldGenerationGetsTheStatementToTheCharacter)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--profile"), QStringLiteral("sql2000")});
    EXPECT_EQ(dm->MainConnection->ServerMajorVersion(), 8);
    const int before = batchCount();
    dm->RequeryQuery(q);
    const QStringList sent = processBatches(before);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.front(), kProcessStatement);
}

TEST_F(Generation, LaterGenerationReadsItsLocksFromTheLockView)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--profile"), QStringLiteral("sql2019")});
    EXPECT_EQ(dm->MainConnection->ServerMajorVersion(), 15);
    const int before = batchCount();
    dm->RequeryQuery(q);
    const QStringList sent = processBatches(before);
    ASSERT_EQ(sent.size(), 1);
    QString expected = kProcessStatement;
    expected.replace(QStringLiteral("Count(sl.spid)"), QStringLiteral("Count(sl.request_session_id)"));
    expected.replace(QStringLiteral("left join syslocks sl on (sp.spid=sl.spid)"),
                     QStringLiteral("left join sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)"));
    EXPECT_EQ(sent.front(), expected);

    // The same 30 columns, and the locks are counted.
    ASSERT_EQ(q->FieldCount(), 30);
    EXPECT_EQ(q->FieldNameAt(2), QStringLiteral("block_count"));
    EXPECT_EQ(q->FieldNameAt(29), QStringLiteral("DBName"));
    ASSERT_GE(rowOf(53), 0);
    q->SetRecNo(rowOf(53));
    EXPECT_GT(q->FieldByName(QStringLiteral("block_count")).AsInteger(), 0);
}

TEST_F(Generation, SortAndUnblockWorkUnchangedOnTheLaterGeneration)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--profile"), QStringLiteral("sql2019")});
    q->SetOrderFields(QStringLiteral("spid DESC"));
    dm->RequeryQuery(q);
    const QList<int> order = spids();
    ASSERT_FALSE(order.isEmpty());
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
    EXPECT_TRUE(q->SQLText().contains(QStringLiteral("sys.dm_tran_locks")));
    EXPECT_TRUE(q->SQLText().endsWith(QStringLiteral("\r ORDER BY spid DESC")));

    dm->KillBlockingProcesses();
    q->SetFiltered(true);
    EXPECT_EQ(q->RecordCount(), 0) << "no process is blocked any more";
    q->SetFiltered(false);
    const auto entries = history();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2].text, QStringLiteral("End unblocking."));
    EXPECT_EQ(entries.back().text, QStringLiteral("The chains of processes \u2116""53 and \u2116""52 are cleared: 1 process went on"));
}

TEST_F(Generation, TheStatementFollowsTheServerOfEachConnection)
{
    // The sort order stays in the statement across a change of server generation.
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--profile"), QStringLiteral("sql2019")});
    q->SetOrderFields(QStringLiteral("cpu DESC"));
    dm->RequeryQuery(q);
    EXPECT_TRUE(q->SQLText().contains(QStringLiteral("sys.dm_tran_locks")));
    dm->MainConnection->Close();

    auto old = std::make_unique<testsupport::SimServer>(QStringList{
        QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("chain.json")),
        QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword});
    dm->MainConnection->SetServer(old->serverName());
    dm->MainConnection->Open();
    dm->RequeryQuery(q);
    EXPECT_EQ(q->SQLText(), kProcessStatement + QStringLiteral("\r ORDER BY cpu DESC"));
    dm->MainConnection->Close();
}

TEST_F(Generation, ALoginWithoutViewServerStateGetsBothErrorsAndStaysConnected)
{
    // The lock view needs VIEW SERVER STATE; the server refuses it with two errors, and both reach the user
    // while the connection stays open.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("scenario.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"logins": [{"name": "monitor", "password": "monitor-pw", "viewServerState": false}],
                  "processes": [{"spid": 52, "blocked": 53}, {"spid": 53}]})");
    file.close();
    start({QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--profile"), QStringLiteral("sql2019")}, false);
    dm->MainConnection->SetUsername(QStringLiteral("monitor"));
    dm->MainConnection->SetPassword(QStringLiteral("monitor-pw"));
    dm->MainConnection->Open();
    ASSERT_TRUE(dm->MainConnection->Connected());

    // The server sends 300 (severity 14) and then 297 (severity 16). The ODBC driver ranks the records of
    // one statement by severity, the higher first, so the program gets 297 first: both texts reach the
    // user, one to a line, in the order the driver gives them.
    const QString expected = QStringLiteral("The user does not have permission to perform this action.\n"
                                            "VIEW SERVER STATE permission was denied on object 'server', database 'master'.");
    const size_t before = history().size();
    QString raised;
    try {
        dm->RequeryQuery(q);
        ADD_FAILURE() << "the list opened";
    } catch (const db::EMSError &e) {
        raised = e.Message();
    }
    EXPECT_EQ(raised, expected);
    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[0].text, expected);
    EXPECT_TRUE(dm->Connected);
    EXPECT_TRUE(dm->MainConnection->Connected());
    EXPECT_FALSE(q->Active());
}

} // namespace
} // namespace processtest
