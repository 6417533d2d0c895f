#include "platform/db/MSQuery.h"

#include "data/DModule.h"
#include "platform/grid/DBGridEh.h"
#include "data/ProcessStatement.h"
#include "tests/support/TestApp.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kProcessStatement = ProcessStatementText();

class ProcessQuerySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        dm = std::make_unique<TDM>();
    }
    std::unique_ptr<TDM> dm;
};

TEST_F(ProcessQuerySettings, AreThoseOfTheProcessList)
{
    db::TMSQuery *q = dm->ProcessQuery;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->objectName(), QStringLiteral("ProcessQuery"));
    EXPECT_EQ(q->SQLText(), kProcessStatement);
    EXPECT_EQ(q->SQL().size(), 16);
    EXPECT_EQ(q->FetchRows(), 1);
    EXPECT_TRUE(q->FetchAll());
    EXPECT_TRUE(q->TrimFixedChar());
    EXPECT_EQ(q->Filter(), QStringLiteral("blocked > 0"));
    EXPECT_FALSE(q->Filtered());
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->Connection(), dm->MainConnection);

    ASSERT_NE(dm->ProcessSource, nullptr);
    EXPECT_EQ(dm->ProcessSource->objectName(), QStringLiteral("ProcessSource"));
    EXPECT_EQ(dm->ProcessSource->DataSet(), q);
}

TEST_F(ProcessQuerySettings, TheSortOrderEndsTheStatementAndTheEmptyOrderRestoresIt)
{
    db::TMSQuery *q = dm->ProcessQuery;
    q->SetOrderFields(QStringLiteral("cpu DESC;spid ASC;DBName DESC"));
    EXPECT_EQ(q->SQLText(), kProcessStatement + QStringLiteral("\r ORDER BY cpu DESC,spid ASC,DBName DESC"));
    q->SetOrderFields(QStringLiteral("spid ASC"));
    EXPECT_EQ(q->SQLText(), kProcessStatement + QStringLiteral("\r ORDER BY spid ASC"));
    q->SetOrderFields(QString());
    EXPECT_EQ(q->SQLText(), kProcessStatement);
}

TEST_F(ProcessQuerySettings, NoGridGivesTheEmptySortText)
{
    QString text = QStringLiteral("left over");
    dm->GetSortString(nullptr, text);
    EXPECT_TRUE(text.isEmpty());
}

// The grid's field names come back from its saved layout file: only names of the process list's
// columns may reach the statement, in the column's own spelling; for honest names the text is the
// plain sort order text.
TEST_F(ProcessQuerySettings, TheSortTextTakesOnlyColumnsOfTheList)
{
    struct Marked
    {
        const char *field;
        grid::TSortMarkerEh marker;
        int index;
    };
    struct Case
    {
        const char *name;
        std::vector<Marked> columns;
        const char *text;
    } cases[] = {
        {"three markers in marking order",
         {{"spid", grid::smUpEh, 2}, {"DBName", grid::smDownEh, 3}, {"cpu", grid::smDownEh, 1}},
         "cpu DESC;spid ASC;DBName DESC"},
        {"unmarked columns are left out", {{"spid", grid::smNoneEh, 0}, {"cpu", grid::smUpEh, 1}}, "cpu ASC"},
        {"names in another case", {{"DBNAME", grid::smUpEh, 1}, {"Block_Count", grid::smDownEh, 2}},
         "DBName ASC;block_count DESC"},
        {"a statement in a field name", {{"cpu; shutdown --", grid::smDownEh, 1}, {"spid", grid::smUpEh, 2}},
         "spid ASC"},
        {"a subquery in a field name", {{"(select top 1 name from sysobjects)", grid::smUpEh, 1}}, ""},
        {"a name that is no column", {{"password", grid::smUpEh, 1}, {"loginame", grid::smDownEh, 2}},
         "loginame DESC"},
    };
    for (const Case &c : cases) {
        grid::TDBGridEh grid;
        for (const Marked &m : c.columns) {
            grid::TColumnEh *column = grid.AddColumn(QString::fromUtf8(m.field));
            column->Title.SortMarker = m.marker;
            column->Title.SortIndex = m.index;
        }
        QString text = QStringLiteral("left over");
        dm->GetSortString(&grid, text);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;

        dm->ProcessQuery->SetOrderFields(text);
        const QString expected = text.isEmpty() ? kProcessStatement
                                                : kProcessStatement + QStringLiteral("\r ORDER BY ")
                + QString(text).replace(QLatin1Char(';'), QLatin1Char(','));
        EXPECT_EQ(dm->ProcessQuery->SQLText(), expected) << c.name;
    }
}

} // namespace
