#include "platform/db/MSQuery.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

const QStringList kColumns = {QStringLiteral("spid"), QStringLiteral("cpu"), QStringLiteral("DBName"),
                              QStringLiteral("physical_io")};

struct TextCase
{
    const char *name;
    std::vector<db::TOrderItem> items;
    const char *expected;
};

const TextCase kCases[] = {
    {"nothing marked", {}, ""},
    {"markers in marking order", {{"cpu", true}, {"spid", false}, {"DBName", true}}, "cpu DESC;spid ASC;DBName DESC"},
    {"the column's own spelling", {{"dbname", false}, {"CPU", true}}, "DBName ASC;cpu DESC"},
    {"a statement in a name is left out", {{"cpu; shutdown --", true}, {"spid", false}}, "spid ASC"},
    {"a name with a clause of its own is left out", {{"cpu DESC, (select 1)", false}}, ""},
    {"a bracketed or qualified name is left out", {{"[cpu]", false}, {"sp.cpu", false}, {"cpu ", false}}, ""},
    {"a name that is no column is left out", {{"memusage", false}, {"physical_io", true}}, "physical_io DESC"},
    {"an empty name is left out", {{"", false}, {"cpu", false}}, "cpu ASC"},
};

class OrderFieldsText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(OrderFieldsText, WritesOnlyColumns)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(db::OrderFieldsText(c.items, kColumns), QString::fromUtf8(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, OrderFieldsText, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return testsupport::CaseName(info.param.name); });

} // namespace
