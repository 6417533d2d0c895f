#include "platform/db/MSQuery.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct RewriteCase
{
    const char *name;
    const char *statement;
    const char *sortText;
    const char *expected;
};

// The statement's trailing ORDER BY is replaced by the one the sort text gives, after CR and a blank.
const RewriteCase kCases[] = {
    {"no clause, one item", "select * from t", "cpu DESC", "select * from t\r ORDER BY cpu DESC"},
    {"several items", "select * from t", "cpu DESC;spid ASC;DBName DESC",
     "select * from t\r ORDER BY cpu DESC,spid ASC,DBName DESC"},
    {"old clause replaced", "select * from t\r ORDER BY cpu DESC", "spid ASC", "select * from t\r ORDER BY spid ASC"},
    {"old clause in another case and spacing", "select * from t order\r\n  by a, b desc", "spid ASC",
     "select * from t\r ORDER BY spid ASC"},
    {"empty text removes the clause", "select * from t\r ORDER BY cpu DESC", "", "select * from t"},
    {"empty text, no clause", "select * from t", "", "select * from t"},
    {"blanks and line breaks trimmed at both ends", " \r\n select * from t \r\n\r\n", "a ASC",
     "select * from t\r ORDER BY a ASC"},
    {"inner clause kept", "select * from (select top 5 * from t order by x) a", "y ASC",
     "select * from (select top 5 * from t order by x) a\r ORDER BY y ASC"},
    {"window clause kept", "select row_number() over (order by x) n from t", "",
     "select row_number() over (order by x) n from t"},
    {"words in literals, names and comments are not the clause",
     "select 'order by x' [order by], \"order by\" -- order by z\r\nfrom t /* order by w */", "a DESC",
     "select 'order by x' [order by], \"order by\" -- order by z\r\nfrom t /* order by w */\r ORDER BY a DESC"},
    {"a name ending in order is not the keyword", "select xorder by1 from t", "",
     "select xorder by1 from t"},
    {"a clause followed by another statement is not at the end", "select a from t order by a; select b from u", "",
     "select a from t order by a; select b from u"},
};

class OrderByRewrite : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(OrderByRewrite, GivesTheStatement)
{
    const RewriteCase &c = GetParam();
    EXPECT_EQ(db::TMSQuery::RewriteOrderBy(QString::fromUtf8(c.statement), QString::fromUtf8(c.sortText)),
              QString::fromUtf8(c.expected))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, OrderByRewrite, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(OrderByRewriteQuery, ADifferentStatementReplacesTheTextAnEqualOneKeepsIt)
{
    db::TMSQuery query;
    query.SetSQL({QStringLiteral("select *"), QStringLiteral("from t")});
    EXPECT_EQ(query.SQLText(), QStringLiteral("select *\r\nfrom t"));

    query.SetOrderFields(QStringLiteral("a DESC;b ASC"));
    EXPECT_EQ(query.SQLText(), QStringLiteral("select *\r\nfrom t\r ORDER BY a DESC,b ASC"));
    // The lines are split at CR LF only: the clause stays on the last line, after its lone CR.
    EXPECT_EQ(query.SQL(), (QStringList{QStringLiteral("select *"), QStringLiteral("from t\r ORDER BY a DESC,b ASC")}));

    query.SetOrderFields(QString());
    EXPECT_EQ(query.SQLText(), QStringLiteral("select *\r\nfrom t"));
}

} // namespace
