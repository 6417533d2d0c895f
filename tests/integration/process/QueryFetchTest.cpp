#include "ProcessFixture.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace processtest {
namespace {

class QueryFetch : public ProcessFixture
{
protected:
    // Every value of the query, row after row.
    static std::vector<QVariantList> values(db::TMSQuery &query)
    {
        std::vector<QVariantList> rows;
        for (int r = 0; r < query.RecordCount(); ++r) {
            QVariantList row;
            for (int c = 0; c < query.FieldCount(); ++c)
                row << query.ValueAt(r, c);
            rows.push_back(row);
        }
        return rows;
    }
};

// Results with columns too wide to bind are read row by row, each value piece by piece; what
// arrives is the same as in blocks, long values whole.
TEST_F(QueryFetch, ValuesReadPieceByPieceEqualThoseReadInBlocks)
{
    startScenario(QStringLiteral("demo.json"));
    // The program's own connection changes between two readings (cpu, last_batch): it is left out.
    QVariant own;
    dm->ExecScalar(QStringLiteral("select @@spid"), own);
    QString longText;
    for (int i = 0; i < 280; ++i)
        longText += QStringLiteral("Строка-%1 東京 ").arg(i, 3, 10, QLatin1Char('0'));
    const QString wide = QStringLiteral("\U0001F600 \u6771\u4eac \u0421\u0442\u0440\u043e\u043a\u0430  z ");
    QString hex;
    for (int i = 0; i < 5000; ++i)
        hex += QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0'));
    struct Case
    {
        const char *name;
        QStringList statement;
    } cases[] = {
        {"the process list", q->SQL()},
        {"long values", {QStringLiteral("select N'%1' as t, 0x%2 as b, spid from sysprocesses where spid < 4").arg(longText, hex)}},
        // Beyond the BMP (a surrogate pair), CJK, Cyrillic, blanks inside and at the end, nulls.
        {"wide text", {QStringLiteral("select spid, N'%1' as v, cast(N'%1' as nchar(20)) as f, "
                                      "cast(nullif(left(N'%1', spid % 7), N'') as nvarchar(9)) as n, "
                                      "cast(N'x ' as nchar(1)) as one from sysprocesses")
                           .arg(wide)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db::TMSQuery blocks, pieces;
        for (db::TMSQuery *query : {&blocks, &pieces}) {
            query->SetConnection(dm->MainConnection);
            query->SetSQL(c.statement);
        }
        pieces.SetMaxBoundSize(4);
        blocks.Open();
        pieces.Open();
        ASSERT_GT(blocks.RecordCount(), 0);
        EXPECT_EQ(pieces.FieldCount(), blocks.FieldCount());
        const std::vector<QVariantList> a = values(pieces), b = values(blocks);
        ASSERT_EQ(a.size(), b.size());
        for (size_t r = 0; r < a.size(); ++r) {
            if (a[r][0] == own)
                continue;
            for (int col = 0; col < a[r].size(); ++col)
                EXPECT_EQ(a[r][col], b[r][col]) << "row " << r << " column " << blocks.FieldNameAt(col).toStdString();
        }
        if (blocks.FindFieldIndex(QStringLiteral("v")) == 1) {
            // Variable-width text keeps its last blank; fixed-width text loses its padding only.
            EXPECT_EQ(blocks.ValueAt(0, 1).toString(), wide);
            EXPECT_EQ(blocks.ValueAt(0, 2).toString(), wide.chopped(1));
            EXPECT_EQ(blocks.ValueAt(0, 4).toString(), QStringLiteral("x"));
        }
        if (blocks.FindFieldIndex(QStringLiteral("t")) == 0) {
            EXPECT_EQ(pieces.ValueAt(0, 0).toString(), longText);
            EXPECT_EQ(pieces.ValueAt(0, 1).toByteArray().toHex(), hex.toLatin1());
        }
    }
}

// Fixed-width text of every width comes without its padding and nothing else, whatever the value's
// length against the width and the values around it in the block: blanks inside a value stay,
// characters beyond Latin-1 stay, a null stays null.
TEST_F(QueryFetch, FixedWidthTextKeepsEachValueWholeWithoutItsPadding)
{
    startScenario(QStringLiteral("demo.json"));
    const QString source = QStringLiteral("Ab cd\u00e9fg\u6771ijklmnopqrstuvwxyz");
    const int widths[] = {1, 7, 8, 9, 16, 30};
    QStringList items{QStringLiteral("spid")};
    for (const int w : widths)
        items << QStringLiteral("cast(nullif(left(N'%1', spid % 21), N'') as nchar(%2)) as t%2").arg(source).arg(w);
    db::TMSQuery query;
    query.SetConnection(dm->MainConnection);
    query.SetSQL({QStringLiteral("select ") + items.join(QStringLiteral(", ")) + QStringLiteral(" from sysprocesses")});
    query.Open();
    ASSERT_GT(query.RecordCount(), 20);
    QSet<int> lengths;
    for (int r = 0; r < query.RecordCount(); ++r) {
        const int spid = query.ValueAt(r, 0).toInt();
        lengths.insert(spid % 21);
        for (size_t c = 0; c < std::size(widths); ++c) {
            SCOPED_TRACE(QStringLiteral("spid %1, nchar(%2)").arg(spid).arg(widths[c]).toStdString());
            const QVariant v = query.ValueAt(r, int(c) + 1);
            if (spid % 21 == 0) {
                EXPECT_TRUE(v.isNull());
                continue;
            }
            QString expected = source.left(std::min(spid % 21, widths[c]));
            while (expected.endsWith(QLatin1Char(' ')))
                expected.chop(1);
            EXPECT_EQ(v.toString(), expected);
        }
    }
    EXPECT_GE(lengths.size(), 15) << "the rows give values of most lengths";
}

// A filter over a column read from the server passes exactly the rows whose value passes it,
// nulls none, whether the column is kept as numbers or as text.
TEST_F(QueryFetch, TheFilterPassesTheRowsWhoseValuesPass)
{
    startScenario(QStringLiteral("demo.json"));
    db::TMSQuery query;
    query.SetConnection(dm->MainConnection);
    query.SetSQL({QStringLiteral("select spid, blocked, nullif(blocked, 0) as b, nullif(spid, 52) as s, "
                                 "cast(spid as bigint) as big, loginame from sysprocesses")});
    query.Open();
    ASSERT_GT(query.RecordCount(), 3);
    const char *texts[] = {"b > 0", "b <= 0", "b <> 52", "s >= 53", "s < 53", "blocked = 0", "b > 0.5",
                           "big > 52", "spid = '52'", "loginame = 'sa'"};
    int blockedRows = 0;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const db::FilterExpression f = db::FilterExpression::parse(QString::fromUtf8(text));
        const int column = query.FindFieldIndex(f.field());
        ASSERT_GE(column, 0);
        QList<int> expected;
        for (int r = 0; r < query.RecordCount(); ++r) {
            if (f.matches(query.ValueAt(r, column)))
                expected << query.ValueAt(r, 0).toInt();
        }
        query.SetFilter(QString::fromUtf8(text));
        query.SetFiltered(true);
        QList<int> passed;
        for (int r = 0; r < query.RecordCount(); ++r)
            passed << query.ValueAt(r, 0).toInt();
        query.SetFiltered(false);
        query.SetFilter(QString());
        EXPECT_EQ(passed, expected);
        if (QByteArray(text) == "b > 0")
            blockedRows = int(passed.size());
    }
    EXPECT_GT(blockedRows, 0) << "the demo has blocked processes";
}

} // namespace
} // namespace processtest
