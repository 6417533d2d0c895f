#include "tests/support/TestApp.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/VirtualTable.h"

#include <gtest/gtest.h>

namespace {

TEST(FilterExpression, AcceptsOneFieldOneComparisonOneLiteral)
{
    struct Case { const char *text; QVariant value; bool passes; };
    const Case cases[] = {
        {"blocked > 0", 53, true},
        {"blocked > 0", 0, false},
        {"blocked > 0", -2, false},
        {"blocked > 0", QVariant(), false},
        {"  blocked>0  ", 1, true},
        {"HistoryTableState = 0", 0, true},
        {"HistoryTableState = 0", 1, false},
        {"[DB Name] = 'pubs'", QStringLiteral("pubs"), true},
        {"name <> 'it''s'", QStringLiteral("it's"), false},
        {"cpu >= 1.5", 2, true},
        {"cpu <= -1", -1, true},
    };
    for (const Case &c : cases) {
        const auto f = db::FilterExpression::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(f.matches(c.value), c.passes) << c.text << " with " << c.value.toString().toStdString();
    }
}

TEST(FilterExpression, RefusesEverythingElseAtOnce)
{
    const char *bad[] = {"", "blocked", "blocked >", "> 0", "blocked > 0 or 1 = 1", "blocked > 0; drop",
                         "blocked ! 0", "blocked > 'x", "[blocked > 0", "blocked > abc", "1 > 0"};
    for (const char *text : bad)
        EXPECT_THROW(db::FilterExpression::parse(QString::fromLatin1(text)), db::EDatabaseError) << text;
}

class TableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.AddFieldDef(QStringLiteral("spid"), db::TVirtualTable::ftInteger);
        table.AddFieldDef(QStringLiteral("blocked"), db::TVirtualTable::ftInteger);
        table.AddFieldDef(QStringLiteral("name"), db::TVirtualTable::ftString, 10);
        table.Open();
        add(51, 0, QStringLiteral("a"));
        add(52, 51, QStringLiteral("b"));
        add(53, 0, QString());
        add(52, 51, QStringLiteral("c")); // a second execution context of 52
        add(54, -2, QStringLiteral("d"));
    }
    void add(int spid, int blocked, const QString &name)
    {
        table.Append();
        table.FieldByName(QStringLiteral("spid")).SetAsInteger(spid);
        table.FieldByName(QStringLiteral("blocked")).SetAsInteger(blocked);
        if (!name.isNull())
            table.FieldByName(QStringLiteral("name")).SetAsString(name);
        table.Post();
    }
    db::TVirtualTable table;
};

TEST_F(TableTest, LocateFindsTheFirstExactMatchOrStays)
{
    table.First();
    EXPECT_TRUE(table.Locate(QStringLiteral("spid"), 52));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("b"));
    EXPECT_FALSE(table.Locate(QStringLiteral("spid"), 99));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_THROW(table.Locate(QStringLiteral("nosuch"), 1), db::EDatabaseError);
}

// A read-only dataset of one column of given values.
class ValuesDataSet : public db::TDataSet
{
public:
    explicit ValuesDataSet(std::vector<QVariant> values) : m_values(std::move(values)) {}

protected:
    void InternalOpen() override {}
    void InternalClose() override {}
    int RowCount() const override { return int(m_values.size()); }
    int ColumnCount() const override { return 1; }
    QString ColumnName(int) const override { return QStringLiteral("key"); }
    QVariant RowValue(int row, int) const override { return m_values[size_t(row)]; }

private:
    std::vector<QVariant> m_values;
};

TEST(DataSetLocate, ARealValueMatchesOnlyTheSameWholeNumber)
{
    ValuesDataSet set({QVariant(11.6), QVariant(QStringLiteral("12")), QVariant(12.0), QVariant(13)});
    set.Open();
    EXPECT_TRUE(set.Locate(QStringLiteral("key"), 12));
    EXPECT_EQ(set.RecNo(), 2) << "11.6 is not 12";
    EXPECT_FALSE(set.Locate(QStringLiteral("key"), 11));
    EXPECT_EQ(set.RecNo(), 2);
    EXPECT_TRUE(set.Locate(QStringLiteral("key"), 13));
    EXPECT_EQ(set.RecNo(), 3);
}

TEST_F(TableTest, FilterNarrowsAndMovesToTheFirstPassingRecord)
{
    table.SetFilter(QStringLiteral("blocked > 0"));
    table.Last();
    table.SetFiltered(true);
    EXPECT_EQ(table.RecordCount(), 2) << "negative blocked does not pass";
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.FieldByName(QStringLiteral("spid")).AsInteger(), 52);
    table.SetFiltered(false);
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(table.FieldByName(QStringLiteral("spid")).AsInteger(), 51);
    EXPECT_THROW(table.SetFilter(QStringLiteral("blocked > 0 and 1")), db::EDatabaseError);
}

TEST_F(TableTest, FieldAccessConvertsNullsAndRefusesMissingFields)
{
    table.SetRecNo(2);
    EXPECT_TRUE(table.FieldByName(QStringLiteral("name")).IsNull());
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).AsString(), QString());
    EXPECT_EQ(table.Fields(0).AsInteger(), 53);
    EXPECT_EQ(table.Fields(0).FieldName(), QStringLiteral("spid"));
    EXPECT_THROW(table.FieldByName(QStringLiteral("missing")), db::EDatabaseError);
    EXPECT_THROW(table.FieldByName(QStringLiteral("spid")).SetAsInteger(1), db::EDatabaseError)
        << "writing needs edit mode";
}

TEST_F(TableTest, DrawRecordRedirectsReadsWithoutMovingTheCursor)
{
    table.First();
    {
        db::TDataSet::TDrawRecord scope(&table, 3);
        EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("c"));
    }
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("a"));
}

TEST_F(TableTest, ClosedTableCountsNothing)
{
    table.Close();
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.RecNo(), -1);
    EXPECT_TRUE(table.Fields(0).IsNull());
    table.Open();
    EXPECT_EQ(table.RecordCount(), 0) << "an in-memory table opens empty";
}

} // namespace
