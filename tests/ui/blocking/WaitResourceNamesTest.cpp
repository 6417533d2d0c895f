// The names of wait resources and the page's refusals and lost links through the real window:
// every kind of resource named by the statements of its generation, once per resource and
// connection; names the server returned that would change a statement built with format markers;
// a refusal that every reading repeats written once; a link lost in the page's own reading taking
// the path of every incident.
#include "ProgramRun.h"

#include "data/BlockingChains.h"
#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/PageControl.h"
#include "tests/support/HostileListener.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

using namespace mainwindow_test;

namespace {

TBlockingViewFRA *page()
{
    return MainFRM->BlockingViewFRA1;
}

int nodeOf(qint32 spid)
{
    return page()->Model()->Chains().NodeOfSpid(spid);
}

QString resourceOf(qint32 spid)
{
    return page()->Model()->IndexOfNode(nodeOf(spid), TBlockingTreeModel::ColWaitResource).data().toString();
}

int count(const QStringList &list, const QString &what)
{
    int n = 0;
    for (const QString &s : list)
        n += s.contains(what) ? 1 : 0;
    return n;
}

QString writeScenario(const QTemporaryDir &dir, const char *json)
{
    const QString path = dir.filePath(QStringLiteral("scenario.json"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(json);
    return path;
}

void showPage()
{
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
}

struct HistoryEntry
{
    int type;
    QString text;
};

std::vector<HistoryEntry> entriesFrom(int first)
{
    std::vector<HistoryEntry> out;
    for (int i = first; i < DM->HistoryTable->RecordCount(); ++i)
        out.push_back({DM->HistoryTable->ValueAt(i, 2).toInt(), DM->HistoryTable->ValueAt(i, 3).toString()});
    return out;
}

class WaitResourceNames : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
    void TearDown() override
    {
        qunsetenv("TARNWICK_QUERY_TIMEOUT");
        qunsetenv("TARNWICK_CANCEL_TIMEOUT");
    }
};

TEST_F(WaitResourceNames, EveryKindOfTheCurrentGenerationIsNamedOnceAConnection)
{
    testsupport::SimServer sim({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("blocking-edge.json")),
                                QStringLiteral("--profile"), QStringLiteral("sql2019"), QStringLiteral("--login"),
                                QStringLiteral("tester:secret")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    ASSERT_TRUE(run.connect());
    showPage();
    ASSERT_TRUE(waitUntil([] { return nodeOf(91) >= 0; }, 5000));
    const struct
    {
        qint32 spid;
        const char *shown;
    } expected[] = {
        {61, "pubs.dbo.authors, index UPKCL_auidind (KEY: 5:72187162516193281 (8194443284a0))"},
        {62, "pubs.dbo.authors, index UPKCL_auidind (PAGE: 5:1:144)"},
        {63, "pubs.dbo.authors, index aunmind (RID: 5:1:146:3)"},
        {64, "pubs.dbo.titles (OBJECT: 5:2121058592:0)"},
        {71, "schema pubs.dbo (METADATA: database_id = 5 SCHEMA(schema_id = 1), lockPartitionId = 0)"},
        {72, "pubs.dbo.publishers (OBJECT: 5:2009058193:0)"},
        {90, "pubs.dbo.titles, index titleind (KEY: 5:72196599733813250 (77e1c0a9b8f6))"},
        {91, "pubs.dbo.titles, index titleind (HOBT: 5:72196599733813250)"},
        {69, "pubs.dbo.titles, index UPKCL_titleidind (5:1:151)"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(resourceOf(e.spid), QString::fromUtf8(e.shown)) << e.spid;

    // Once per resource: three hobts (two keys of one share it with its HOBT), three pages.
    const auto asked = [&] {
        return std::make_pair(count(sim.statements(), QStringLiteral(".sys.partitions src")),
                              count(sim.statements(), QStringLiteral("sys.dm_db_page_info(")));
    };
    EXPECT_EQ(asked(), std::make_pair(3, 3));
    MainFRM->RefreshAll->trigger();
    ASSERT_TRUE(waitUntil([] { return nodeOf(91) >= 0; }, 5000));
    EXPECT_EQ(asked(), std::make_pair(3, 3)) << "asked again on the same connection";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

// Names that the server returns reach a statement only bracket-quoted by concatenation: a "%2"
// in a database's name once sent SQL Server 2000's look-up to another database, "%L1]" mangled it.
TEST_F(WaitResourceNames, OnSqlServer2000KeysAreNamedThroughSysindexesAndHostileDatabaseNamesChangeNoStatement)
{
    QTemporaryDir dir;
    const QString scenario = writeScenario(dir, R"json({
        "logins": [{"name": "tester", "password": "secret"}],
        "databases": [{"dbid": 7, "name": "Sales%2"}, {"dbid": 8, "name": "x%L1]"}],
        "objects": [{"dbid": 7, "id": 1001, "name": "orders", "owner": "sales"}, {"dbid": 8, "id": 1002, "name": "stock"}],
        "processes": [{"spid": 60, "open_tran": 1},
                      {"spid": 61, "blocked": 60, "waitresource": "KEY: 5:1977058079:2 (8194443284a0)"},
                      {"spid": 62, "blocked": 60, "waitresource": "PAGE: 5:1:144"},
                      {"spid": 63, "blocked": 60, "waitresource": "TAB: 7:1001 []"},
                      {"spid": 64, "blocked": 60, "waitresource": "TAB: 8:1002 []"},
                      {"spid": 65, "blocked": 60, "waitresource": "APPLICATION: 5:0:[lock]:(8194443284a0)"}]})json");
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    ASSERT_TRUE(run.connect());
    showPage();
    ASSERT_TRUE(waitUntil([] { return nodeOf(65) >= 0; }, 5000));
    EXPECT_EQ(resourceOf(61), QStringLiteral("pubs.dbo.authors, index aunmind (KEY: 5:1977058079:2 (8194443284a0))"));
    EXPECT_EQ(resourceOf(62), QStringLiteral("pubs (PAGE: 5:1:144)")) << "the server of 2000 names no page's object";
    EXPECT_EQ(resourceOf(63), QStringLiteral("Sales%2.sales.orders (TAB: 7:1001 [])"));
    EXPECT_EQ(resourceOf(64), QStringLiteral("x%L1].dbo.stock (TAB: 8:1002 [])"));
    EXPECT_EQ(resourceOf(65), QStringLiteral("APPLICATION: 5:0:[lock]:(8194443284a0)"));
    EXPECT_TRUE(sim.statements().contains(QStringLiteral(
        "select u.name as schema_name, o.name as object_name from [Sales%2]..sysobjects o join [Sales%2]..sysusers u on u.uid = o.uid where o.id = 1001")));
    EXPECT_EQ(count(sim.statements(), QStringLiteral("[x%L1]]]..sysobjects")), 1);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(WaitResourceNames, ARefusalThatEveryReadingRepeatsIsWrittenOnceAndTheResourceShowsItsIds)
{
    QTemporaryDir dir;
    const QString scenario = writeScenario(dir, R"json({
        "logins": [{"name": "monitor", "password": "watch", "viewServerState": false}],
        "databases": [{"dbid": 9, "name": "Archive", "state": "offline"}],
        "processes": [{"spid": 61, "inputBuffer": "update secret set x = 1"},
                      {"spid": 60, "blocked": 61, "waittime": 4000, "waitresource": "TAB: 9:117575457 []"},
                      {"spid": 62, "blocked": 61, "waittime": 3000, "waitresource": "TAB: 9:117575458 []"}]})json");
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName(), QStringLiteral("monitor"), QStringLiteral("watch"));
    ASSERT_TRUE(run.connect());
    showPage();
    ASSERT_TRUE(waitUntil([] { return nodeOf(60) >= 0; }, 5000));
    const QString refusal = QStringLiteral("User 'monitor' does not have permission to run DBCC inputbuffer.");
    const QString offline = QStringLiteral("Database 'Archive' cannot be opened because it is offline.");
    page()->BlockingTree->setCurrentIndex(page()->Model()->IndexOfNode(nodeOf(61)));
    const auto asked = [&] { return count(sim.statements(), QStringLiteral("DBCC INPUTBUFFER(61)")); };
    for (int reading = 0; reading < 3; ++reading) {
        const int before = asked();
        MainFRM->RefreshAll->trigger();
        ASSERT_TRUE(waitUntil([&] { return asked() > before; }, 5000)) << "the pane asks at every reading";
        EXPECT_TRUE(page()->DetailsMemo->toPlainText().contains(refusal)) << qPrintable(page()->DetailsMemo->toPlainText());
    }
    ASSERT_TRUE(run.waitForLog());
    EXPECT_EQ(count(run.logLines(), refusal), 1) << qPrintable(run.logLines().join('\n'));
    // Two tables of a database that is offline: each asked once, the refusal written once.
    EXPECT_EQ(count(run.logLines(), offline), 1) << qPrintable(run.logLines().join('\n'));
    EXPECT_EQ(count(sim.statements(), QStringLiteral("[Archive]..sysobjects")), 2);
    EXPECT_EQ(resourceOf(60), QStringLiteral("TAB: 9:117575457 []"));
    EXPECT_EQ(resourceOf(62), QStringLiteral("TAB: 9:117575458 []"));
    EXPECT_TRUE(errors.messages.isEmpty()) << "never an error box: " << qPrintable(errors.messages.join('\n'));
}

// A link lost while the page reads a last statement (DBCC INPUTBUFFER swallowed, its cancel
// unanswered): one box, the error's entry and "Disconnect from", the window disconnected, whether
// the reading came with F5 or with a click on another node.
TEST_F(WaitResourceNames, ALinkLostInThePagesOwnReadingTakesTheIncidentPath)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "1");
    qputenv("TARNWICK_CANCEL_TIMEOUT", "1");
    SimFolder folder;
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, folder.sim->port());
    const QString server = QString::fromStdString(proxy.serverName());
    const QString lost = QStringLiteral("Query timeout expired (1 s); the server did not answer the cancel within 1 s "
                                        "either: the connection to %1 is lost")
                             .arg(server);
    ProgramRun run(folder.path(), server);
    const struct
    {
        const char *name;
        std::function<void()> act;
    } commands[] = {
        {"F5", [] { MainFRM->RefreshAll->trigger(); }},
        {"another node", [] {
             const std::vector<int> &roots = page()->Model()->Chains().Roots();
             ASSERT_GE(roots.size(), 2u);
             page()->BlockingTree->setCurrentIndex(page()->Model()->IndexOfNode(roots[1]));
         }},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        proxy.resume();
        ASSERT_TRUE(run.connect());
        showPage();
        ASSERT_TRUE(waitUntil([] { return page()->Model()->Chains().Chains() > 0 && !page()->DetailsMemo->toPlainText().isEmpty(); }, 5000));
        ErrorRecorder errors;
        const int before = DM->HistoryTable->RecordCount();
        proxy.stallWhenClientSends(testsupport::HostileListener::utf16("DBCC INPUTBUFFER"));
        c.act();
        ASSERT_TRUE(waitUntil([&] { return !errors.messages.isEmpty(); }, 10000));
        QCoreApplication::processEvents();
        ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join("\n---\n"));
        EXPECT_EQ(errors.messages[0], lost);
        const auto entries = entriesFrom(before);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].type, 3);
        EXPECT_EQ(entries[0].text, lost);
        EXPECT_EQ(entries[1].type, 1);
        EXPECT_EQ(entries[1].text, QStringLiteral("Disconnect from %1. User tester.").arg(server));
        EXPECT_FALSE(DM->Connected);
        EXPECT_FALSE(DM->MainConnection->Connected());
        EXPECT_FALSE(page()->BtnKillProcess->isEnabled());
        ASSERT_TRUE(run.waitForLog());
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet1);
    }
}

} // namespace
