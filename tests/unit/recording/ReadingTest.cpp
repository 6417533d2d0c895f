// What a reading keeps: its figures, the tops of its chains and the rows of the processes in them,
// at most 2,000, heads first; and the chain rows as the file keeps them.

#include "RecordingRows.h"

#include "data/recording/StatementText.h"
#include "data/recording/sqlite/ChainRowCodec.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace recording_test;

namespace {

TEST(ReadingFigures, OfAListWithAnIdleHeadACycleAndAnUnlistedBlocker)
{
    const TReading r = readingOf({
        {55, 0, 0, 1, "sleeping", 2},   // idle head: sleeping with a transaction open
        {56, 55, 4000, 1, "suspended"},
        {57, 56, 3000, 1, "suspended"}, // two levels below 55
        {58, 0, 0, 1, "runnable"},
        {51, 52, 500, 1, "suspended"},
        {52, 51, 700, 1, "suspended"},
        {70, 99, 100, 1, "suspended"},  // waits for a process that is not listed
        {80, 0, 0, 1, "background"},
        {80, 0, 0, 1, "background", 0, 1},
    });
    const TReadingFigures &f = r.figures;
    EXPECT_EQ(f.processes, 8);
    ASSERT_FALSE(f.statuses.empty());
    EXPECT_EQ(f.statuses.front().status, QStringLiteral("suspended"));
    EXPECT_EQ(f.statuses.front().processes, 5);
    EXPECT_EQ(f.blocked, 5);
    EXPECT_EQ(f.heads, 1);
    EXPECT_EQ(f.idleHeads, 1);
    EXPECT_EQ(f.cycles, 1);
    EXPECT_EQ(f.deepestChain, 2);
    EXPECT_EQ(f.longestWaitMs, 4000);
    EXPECT_EQ(f.summedWaitMs, 4000 + 3000 + 500 + 700 + 100);

    ASSERT_EQ(r.heads.size(), 3u);
    QHash<qint32, const THeadFigures *> heads;
    for (const THeadFigures &h : r.heads)
        heads.insert(h.spid, &h);
    ASSERT_TRUE(heads.contains(55) && heads.contains(51) && heads.contains(99));
    EXPECT_EQ(heads[55]->kind, THeadFigures::Head);
    EXPECT_EQ(heads[55]->waiting, 2);
    EXPECT_EQ(heads[55]->summedWaitMs, 7000);
    EXPECT_EQ(heads[55]->loginTime, loginTime(1));
    EXPECT_EQ(heads[51]->kind, THeadFigures::Cycle);
    EXPECT_EQ(heads[99]->kind, THeadFigures::Unlisted);
    EXPECT_FALSE(heads[99]->loginTime.isValid());

    // The rows of processes in chains, not 58 or 80; each with the top of its chain.
    std::vector<qint32> kept;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        kept.push_back(r.rows[i].spid);
        if (r.rows[i].spid == 57) {
            EXPECT_EQ(r.rowHeads[i], 55);
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<qint32>{51, 52, 55, 56, 57, 70}));
    EXPECT_EQ(r.rowsLeftOut, 0);
}

TEST(ReadingRows, AtMostTwoThousandHeadsFirstTheRestCounted)
{
    // One head, 3,000 waiting directly behind it.
    std::vector<R> rows{{1000}};
    for (int i = 0; i < 3000; ++i)
        rows.push_back({2000 + i, 1000, 10});
    const TReading r = readingOf(rows);
    ASSERT_EQ(r.rows.size(), size_t(TReading::kMaxRows));
    EXPECT_EQ(r.rows.front().spid, 1000);
    EXPECT_EQ(r.rowsLeftOut, 3001 - TReading::kMaxRows);
    EXPECT_EQ(r.figures.blocked, 3000);
}

TEST(ChainRowCodec, RowsComeBackAsTheyWentIncludingTimesAndTexts)
{
    TReading r = readingOf({{55, 0, 0, 3, "sleeping", 1}, {56, 55, 123456}, {57, 56, 99, 1, "suspended", 0, 2}});
    r.rows[1].waitresource = QStringLiteral("KEY: 5:72057594038321152 (8194443284a0) — ключ");
    r.rows[2].waitresource = QStringLiteral("PAGE: 5:1:1234");
    r.rows[1].lastBatch = QDateTime(QDate(2027, 1, 4), QTime(9, 15, 30, 250));
    QHash<QString, qint64> ids;
    QHash<qint64, QString> texts;
    const TTextDictionary dictionary{[&](const QString &t) {
                                         if (!ids.contains(t)) {
                                             ids.insert(t, ids.size() + 1);
                                             texts.insert(ids.size(), t);
                                         }
                                         return ids.value(t);
                                     },
                                     [&](qint64 id) { return texts.value(id); }};
    const QDateTime when = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);
    const QByteArray value = EncodeChainRows(r.rows, r.rowHeads, dictionary, when);
    const std::vector<TCodedRow> back = DecodeChainRows(value, dictionary, when);
    ASSERT_EQ(back.size(), r.rows.size());
    for (size_t i = 0; i < back.size(); ++i) {
        const TChainRow &a = r.rows[i], &b = back[i].row;
        EXPECT_EQ(back[i].head, r.rowHeads[i]);
        EXPECT_EQ(std::tie(a.spid, a.ecid, a.blocked, a.waittime, a.openTran), std::tie(b.spid, b.ecid, b.blocked, b.waittime, b.openTran));
        EXPECT_EQ(a.waitresource, b.waitresource);
        EXPECT_EQ(a.loginame, b.loginame);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.loginTime, b.loginTime);
        EXPECT_EQ(a.lastBatch, b.lastBatch);
    }
    // Damage gives no rows rather than wrong ones.
    for (const QByteArray &bad : {QByteArray(), QByteArray("x"), value.left(value.size() / 2), QByteArray("p\xff\xff\xff\xff\x0f")})
        EXPECT_TRUE(DecodeChainRows(bad, dictionary, when).empty());
}

TEST(ChainRowCodec, TheFirstFormIsStillRead)
{
    // One row, row after row as recordings of the first form hold it.
    const char bytes[] = {'p',
                          1,          // rows
                          55,         // spid
                          0,          // ecid (zigzag)
                          0,          // blocked 0
                          55,         // head
                          char(0x80), 0x7d, // waittime 8000 ms, zigzag 16000 = 0x3e80: 0x80 0x7d
                          2,          // open_tran 1
                          10,         // dbid 5
                          1, 2, 0, 0, 0, 0, 3, // lastwaittype, login, host, program, database, cmd, status: text ids
                          3, 'T', 'A', 'B', // wait resource in place
                          0,          // login time: none
                          0};         // last batch: none
    const QHash<qint64, QString> texts{{1, QStringLiteral("LCK_M_X")}, {2, QStringLiteral("bob")}, {3, QStringLiteral("sleeping")}};
    const TTextDictionary dictionary{[](const QString &) { return qint64(0); }, [&](qint64 id) { return texts.value(id); }};
    const std::vector<TCodedRow> rows = DecodeChainRows(QByteArray(bytes, sizeof bytes), dictionary, QDateTime());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row.spid, 55);
    EXPECT_EQ(rows[0].head, 55);
    EXPECT_EQ(rows[0].row.waittime, 8000);
    EXPECT_EQ(rows[0].row.openTran, 1);
    EXPECT_EQ(rows[0].row.dbid, 5);
    EXPECT_EQ(rows[0].row.lastwaittype, QStringLiteral("LCK_M_X"));
    EXPECT_EQ(rows[0].row.loginame, QStringLiteral("bob"));
    EXPECT_EQ(rows[0].row.status, QStringLiteral("sleeping"));
    EXPECT_EQ(rows[0].row.waitresource, QStringLiteral("TAB"));
    EXPECT_FALSE(rows[0].row.loginTime.isValid());
}

TEST(ChainRowCodec, WaitResourcesSplitIntoWhatRepeatsAndWhatIsNew)
{
    using P = std::pair<QString, QString>;
    EXPECT_EQ(SplitWaitResource(QStringLiteral("KEY: 7:72057594043039744 (8194443284a0)")),
              P(QStringLiteral("KEY: 7:72057594043039744 ("), QStringLiteral("8194443284a0)")));
    EXPECT_EQ(SplitWaitResource(QStringLiteral("RID: 5:1:1234:0")), P(QStringLiteral("RID: 5:1:1234:"), QStringLiteral("0")));
    EXPECT_EQ(SplitWaitResource(QStringLiteral("odd")), P(QStringLiteral("odd"), QString()));
    EXPECT_EQ(SplitWaitResource(QString()), P(QString(), QString()));
}

TEST(ChainRowCodec, ADayOfChainsIsSmall)
{
    // Fifty processes in chains, as the size target's reading has them: well under a kilobyte.
    std::vector<R> rows;
    for (int h = 0; h < 5; ++h) {
        rows.push_back({100 + h});
        for (int w = 0; w < 9; ++w)
            rows.push_back({200 + h * 10 + w, 100 + h, 1000 + w * 37});
    }
    TReading r = readingOf(rows);
    qint64 next = 0;
    const TTextDictionary dictionary{[&](const QString &) { return ++next % 50 + 1; }, [](qint64) { return QString(); }};
    EXPECT_LT(EncodeChainRows(r.rows, r.rowHeads, dictionary, QDateTime::currentDateTimeUtc()).size(), 1024);
}

struct StatementCase
{
    const char *name;
    const char *statement;
    bool kept;
};

void PrintTo(const StatementCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordedStatements : public ::testing::TestWithParam<StatementCase>
{
};

TEST_P(RecordedStatements, PasswordsNeverGoIntoTheRecording)
{
    const StatementCase &c = GetParam();
    const QString recorded = RecordedStatement(QString::fromUtf8(c.statement));
    if (c.kept) {
        EXPECT_EQ(recorded, QString::fromUtf8(c.statement));
    } else {
        EXPECT_TRUE(recorded.startsWith(QStringLiteral("-- The statement"))) << qPrintable(recorded);
        EXPECT_FALSE(recorded.contains(QStringLiteral("s3cr")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, RecordedStatements,
    ::testing::Values(StatementCase{"UpdateIsKept", "update pubs..authors set au_fname = au_fname", true},
                      StatementCase{"CreateLogin", "CREATE LOGIN bob WITH PASSWORD = 's3cr3t'", false},
                      StatementCase{"SpPassword", "EXEC sp_password NULL, 's3cr', 'bob'", false},
                      StatementCase{"AddLogin", "exec sp_addlogin 'bob', 's3cr'", false},
                      StatementCase{"AppRole", "EXEC sp_setapprole 'role', 's3cr'", false},
                      StatementCase{"OpenRowset", "SELECT * FROM OPENROWSET('SQLNCLI', 'Server=x;UID=sa;PWD=s3cr;', 'q')", false},
                      StatementCase{"MasterKey", "OPEN MASTER KEY DECRYPTION BY PASSWORD = 's3cr'", false},
                      StatementCase{"WordInsideAnotherIsKept", "select pwdlen from t", true}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(RecordedStatements, AHugeBatchIsCut)
{
    const QString recorded = RecordedStatement(QString(100000, QLatin1Char('x')));
    EXPECT_LT(recorded.size(), 17000);
    EXPECT_TRUE(recorded.endsWith(QStringLiteral("100000 characters in all")));
}

} // namespace
