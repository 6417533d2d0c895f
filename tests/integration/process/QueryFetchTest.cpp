#include "ProcessFixture.h"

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
        if (blocks.FindFieldIndex(QStringLiteral("t")) == 0) {
            EXPECT_EQ(pieces.ValueAt(0, 0).toString(), longText);
            EXPECT_EQ(pieces.ValueAt(0, 1).toByteArray().toHex(), hex.toLatin1());
        }
    }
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
