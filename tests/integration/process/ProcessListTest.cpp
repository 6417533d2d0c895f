#include "ProcessFixture.h"

#include "BareOdbc.h"

#include "platform/db/MSError.h"
#include "platform/grid/DBGridEh.h"

#include <QDateTime>

namespace processtest {
namespace {

class ProcessList : public ProcessFixture
{
};

TEST_F(ProcessList, RequeryKeepsTheCurrentProcessAndFallsBackToTheFirstRowWhenItEnded)
{
    start({QStringLiteral("--generate"), QStringLiteral("40")});
    dm->RequeryQuery(q); // closed: opened, first row current
    ASSERT_TRUE(q->Active());
    ASSERT_GT(q->RecordCount(), 20);
    EXPECT_EQ(q->RecNo(), 0);

    // A synthetic process well inside the list, not one of the server's own.
    const QList<int> before = spids();
    int row = -1;
    for (int i = before.size() / 2; i < before.size(); ++i) {
        if (before[i] > 50 && before.count(before[i]) == 1) {
            row = i;
            break;
        }
    }
    ASSERT_GE(row, 0);
    const int spid = before[row];
    q->SetRecNo(row);
    const int batches = batchCount();
    dm->RequeryQuery(q);
    EXPECT_EQ(batchesSince(batches), QStringList{kProcessStatement}); // read anew, exactly the statement
    EXPECT_EQ(currentSpid(), spid);
    EXPECT_EQ(q->RecNo(), rowOf(spid));

    // The process ends between two readings: the first row is current after the next.
    dm->MainConnection->ExecSQL(QStringLiteral("Kill %1").arg(spid));
    dm->RequeryQuery(q);
    EXPECT_EQ(rowOf(spid), -1);
    EXPECT_EQ(q->RecNo(), 0);
}

// A full server: every one of 32,767 processes comes through in one reading, whatever the
// simulator caps a session's memory at.
TEST_F(ProcessList, AServerWithThirtyTwoThousandProcessesIsReadWhole)
{
    start({QStringLiteral("--generate"), QStringLiteral("32767")});
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Active());
    EXPECT_GE(q->RecordCount(), 32767);
    EXPECT_TRUE(dm->MainConnection->Connected());
}

// F5 before a connection: the connection opens first, and what its opening brings (the main
// window's refresh reads the list) stands; the list is read once.
TEST_F(ProcessList, ReadingTheListWhileDisconnectedOpensTheConnectionFirst)
{
    start({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("chain.json"))}, false);
    db::TMSConnection *conn = dm->MainConnection;
    ASSERT_FALSE(conn->Connected());
    const auto afterConnect = conn->AfterConnect;
    int refreshes = 0;
    conn->AfterConnect = [&](QObject *sender) {
        if (afterConnect)
            afterConnect(sender);
        ++refreshes;
        dm->RequeryQuery(q);
    };

    dm->RequeryQuery(q);

    EXPECT_TRUE(conn->Connected());
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(q->RecNo(), 0);
    EXPECT_GE(rowOf(53), 0);
    EXPECT_EQ(sim->statements().count(kProcessStatement), 1);
}

TEST_F(ProcessList, AProcessWithSeveralExecutionContextsReturnsToItsFirstRow)
{
    startScenario(QStringLiteral("ecid.json"));
    dm->RequeryQuery(q);
    const QList<int> list = spids();
    int spid = 0;
    for (int s : list) {
        if (list.count(s) > 1) {
            spid = s;
            break;
        }
    }
    ASSERT_NE(spid, 0) << "the scenario lists a process in several rows";
    q->SetRecNo(list.lastIndexOf(spid));
    ASSERT_NE(q->RecNo(), list.indexOf(spid));
    dm->RequeryQuery(q);
    EXPECT_EQ(q->RecNo(), spids().indexOf(spid));
    EXPECT_EQ(currentSpid(), spid);
}

// Whether the list stands in the order the items give (numeric columns only).
::testing::AssertionResult inOrder(const QVariantList (&cols)[2], const bool (&desc)[2], int n)
{
    const int rows = int(cols[0].size());
    for (int i = 0; i + 1 < rows; ++i) {
        for (int k = 0; k < n; ++k) {
            const qlonglong a = cols[k][i].toLongLong(), b = cols[k][i + 1].toLongLong();
            if (a == b)
                continue;
            if ((a < b) == desc[k])
                return ::testing::AssertionFailure() << "rows " << i << " and " << i + 1 << " out of order";
            break;
        }
    }
    return ::testing::AssertionSuccess();
}

// Each change of the grid's sort markers gives the statement with its ORDER BY; the server sorts,
// the first row of the new order is current; no marker gives the statement without the clause.
TEST_F(ProcessList, SortMarkersBecomeTheStatementsOrderBy)
{
    start({QStringLiteral("--generate"), QStringLiteral("60")});
    dm->RequeryQuery(q);

    grid::TDBGridEh grid;
    grid::TColumnEh *cpu = grid.AddColumn(QStringLiteral("cpu"));
    grid::TColumnEh *spid = grid.AddColumn(QStringLiteral("spid"));
    grid::TColumnEh *io = grid.AddColumn(QStringLiteral("physical_io"));
    grid.AddColumn(QStringLiteral("DBName"));

    struct Step
    {
        const char *name;
        grid::TSortMarkerEh cpu, spid, io;
        int cpuIndex, spidIndex, ioIndex;
        const char *clause; // empty: no ORDER BY
    } steps[] = {
        {"cpu down, then spid up", grid::smDownEh, grid::smUpEh, grid::smNoneEh, 1, 2, 0, "cpu DESC,spid ASC"},
        {"spid down alone", grid::smNoneEh, grid::smDownEh, grid::smNoneEh, 0, 1, 0, "spid DESC"},
        {"physical_io up, then cpu up", grid::smUpEh, grid::smNoneEh, grid::smUpEh, 2, 0, 1, "physical_io ASC,cpu ASC"},
        {"no marker", grid::smNoneEh, grid::smNoneEh, grid::smNoneEh, 0, 0, 0, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        q->SetRecNo(q->RecordCount() / 2);
        cpu->Title.SortMarker = s.cpu;
        cpu->Title.SortIndex = s.cpuIndex;
        spid->Title.SortMarker = s.spid;
        spid->Title.SortIndex = s.spidIndex;
        io->Title.SortMarker = s.io;
        io->Title.SortIndex = s.ioIndex;

        QString text;
        dm->GetSortString(&grid, text);
        q->SetOrderFields(text);
        const int batches = batchCount();
        dm->RequeryQuery(q);

        const QString clause = QString::fromUtf8(s.clause);
        const QString expected = clause.isEmpty() ? kProcessStatement : kProcessStatement + QStringLiteral("\r ORDER BY ") + clause;
        EXPECT_EQ(batchesSince(batches), QStringList{expected});
        EXPECT_EQ(q->RecNo(), 0);
        if (clause.isEmpty())
            continue;
        const QStringList items = clause.split(QLatin1Char(','));
        QVariantList cols[2];
        bool desc[2] = {false, false};
        for (int k = 0; k < items.size(); ++k) {
            cols[k] = column(items[k].section(QLatin1Char(' '), 0, 0));
            desc[k] = items[k].endsWith(QLatin1String("DESC"));
        }
        EXPECT_TRUE(inOrder(cols, desc, int(items.size())));
    }
}

TEST_F(ProcessList, AnEqualSortOrderKeepsTheListOpenAndItsCurrentRow)
{
    start({QStringLiteral("--generate"), QStringLiteral("30")});
    q->SetOrderFields(QStringLiteral("spid DESC"));
    dm->RequeryQuery(q);
    q->SetRecNo(7);
    const int spid = currentSpid();
    q->SetOrderFields(QStringLiteral("spid DESC"));
    EXPECT_TRUE(q->Active());
    dm->RequeryQuery(q);
    EXPECT_EQ(currentSpid(), spid);

    q->SetOrderFields(QStringLiteral("spid ASC")); // a change closes it; the requery only opens it
    EXPECT_FALSE(q->Active());
    dm->RequeryQuery(q);
    EXPECT_EQ(q->RecNo(), 0);
}

TEST_F(ProcessList, RowsCarryTheServersTypesAndFixedWidthTextLosesItsTrailingBlanks)
{
    startScenario(QStringLiteral("demo.json"));
    dm->RequeryQuery(q);
    ASSERT_GT(q->RecordCount(), 0);
    ASSERT_EQ(q->FieldCount(), 30);
    EXPECT_EQ(q->FieldNameAt(0), QStringLiteral("spid"));
    EXPECT_EQ(q->FieldNameAt(29), QStringLiteral("DBName"));
    const int dbid = q->FindFieldIndex(QStringLiteral("dbid"));
    for (int i = 0; i < q->RecordCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q->ValueAt(i, 0).typeId(), QMetaType::Int);
        EXPECT_FALSE(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("physical_io"))).isNull());
        EXPECT_FALSE(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("block_count"))).isNull());
        EXPECT_EQ(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("suid"))).toInt(), 0);
        EXPECT_EQ(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("login_time"))).typeId(), QMetaType::QDateTime);
        EXPECT_EQ(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("sid"))).typeId(), QMetaType::QByteArray);
        for (const char *name : {"hostname", "program_name", "loginame", "status", "cmd", "lastwaittype"}) {
            const QString text = q->ValueAt(i, q->FindFieldIndex(QString::fromUtf8(name))).toString();
            EXPECT_FALSE(text.endsWith(QLatin1Char(' '))) << name << ": \"" << text.toStdString() << "\"";
        }
        const QVariant dbName = q->ValueAt(i, q->FindFieldIndex(QStringLiteral("DBName")));
        if (q->ValueAt(i, dbid).toInt() == 1) {
            EXPECT_EQ(dbName.toString(), QStringLiteral("master"));
        }
    }
    // Our own connection is listed with the program name it gave at login.
    const int own = q->FindFieldIndex(QStringLiteral("loginame"));
    bool found = false;
    for (int i = 0; i < q->RecordCount(); ++i)
        found = found || q->ValueAt(i, own).toString() == kUser;
    EXPECT_TRUE(found);

    // DBName is null where dbid names no database (70 is in database 9); a null reads as the empty
    // text and as 0 through the field accessors.
    ASSERT_GE(rowOf(70), 0);
    EXPECT_EQ(q->ValueAt(rowOf(70), dbid).toInt(), 9);
    q->SetRecNo(rowOf(70));
    const db::TField name = q->FieldByName(QStringLiteral("DBName"));
    EXPECT_TRUE(name.IsNull());
    EXPECT_EQ(name.AsString(), QString());
    EXPECT_EQ(name.AsInteger(), 0);
    // The server's own processes are in no database (dbid 0) either; every other row has a name.
    for (int i = 0; i < q->RecordCount(); ++i) {
        const int number = q->ValueAt(i, dbid).toInt();
        EXPECT_EQ(q->ValueAt(i, q->FindFieldIndex(QStringLiteral("DBName"))).isNull(), number == 0 || number == 9)
            << "spid " << q->ValueAt(i, 0).toInt() << " dbid " << number;
    }
    // Names in Cyrillic and CJK come through the wide calls intact.
    EXPECT_EQ(q->ValueAt(rowOf(58), q->FindFieldIndex(QStringLiteral("hostname"))).toString(),
              QStringLiteral("БУХГАЛТЕРИЯ-01"));
    EXPECT_EQ(q->ValueAt(rowOf(59), q->FindFieldIndex(QStringLiteral("program_name"))).toString(),
              QStringLiteral("在庫管理システム"));
}

TEST_F(ProcessList, WithoutTrimmingFixedWidthTextKeepsItsBlanks)
{
    startScenario(QStringLiteral("demo.json"));
    db::TMSQuery raw;
    raw.SetConnection(dm->MainConnection);
    raw.SetTrimFixedChar(false);
    raw.SetSQL(q->SQL());
    raw.Open();
    ASSERT_GT(raw.RecordCount(), 0);
    const QVariant host = raw.ValueAt(0, raw.FindFieldIndex(QStringLiteral("hostname")));
    EXPECT_EQ(host.toString().size(), 128) << "nchar(128) arrives padded";
}

TEST_F(ProcessList, AConnectionLostMidFetchLeavesTheListClosed)
{
    start({QStringLiteral("--generate"), QStringLiteral("500"), QStringLiteral("--fault"),
           QStringLiteral("close-after-rows=200")});
    EXPECT_ANY_THROW(dm->RequeryQuery(q));
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RecordCount(), 0);
    EXPECT_EQ(q->RecNo(), -1);
    EXPECT_EQ(q->ValueAt(0, 0), QVariant());
    // Another try on the dead connection fails the same way and leaves the list closed.
    EXPECT_ANY_THROW(dm->RequeryQuery(q));
    EXPECT_FALSE(q->Active());
}

// A reading that fails after an earlier one worked: the list is closed, not left with the old rows.
TEST_F(ProcessList, AFailedReadingAfterAGoodOneLeavesTheListClosed)
{
    startScenario(QStringLiteral("empty.json"), {QStringLiteral("--fault"), QStringLiteral("close-after-rows=18")});
    dm->RequeryQuery(q);
    ASSERT_TRUE(q->Active());
    ASSERT_LT(q->RecordCount(), 18);
    // More clients: the next reading has more rows than the server sends before it drops the line.
    std::vector<std::unique_ptr<testsupport::BareOdbc>> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(std::make_unique<testsupport::BareOdbc>(QStringLiteral(TARNWICK_TDSODBC_DRIVER), sim->port(),
                                                                  kUser, kPassword));
    q->SetRecNo(q->RecordCount() - 1);
    EXPECT_ANY_THROW(dm->RequeryQuery(q));
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RecordCount(), 0);
}

TEST_F(ProcessList, ARejectedStatementLeavesTheListClosedAndTheErrorInTheHistory)
{
    start({QStringLiteral("--generate"), QStringLiteral("10"), QStringLiteral("--fault"),
           QStringLiteral("error-on=Select * from")});
    const size_t before = history().size();
    EXPECT_THROW(dm->RequeryQuery(q), db::EMSError);
    EXPECT_FALSE(q->Active());
    const std::vector<HistoryEntry> entries = historySince(before);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().type, 3);
}

} // namespace
} // namespace processtest
