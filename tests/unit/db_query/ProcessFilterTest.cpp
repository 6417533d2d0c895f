#include "platform/db/DatabaseError.h"
#include "platform/db/FilterExpression.h"

#include <gtest/gtest.h>

namespace {

// The unblocking command relies on the filter passing exactly the rows whose blocked is above 0.
TEST(ProcessFilter, PassesOnlyBlockedAboveZero)
{
    const db::FilterExpression f = db::FilterExpression::parse(QStringLiteral("blocked > 0"));
    EXPECT_EQ(f.field(), QStringLiteral("blocked"));
    struct { QVariant value; bool passes; } cases[] = {
        {QVariant::fromValue(qint32(52)), true},
        {QVariant::fromValue(qint32(1)), true},
        {QVariant::fromValue(qint64(70000)), true},
        {QVariant::fromValue(qint32(0)), false},
        {QVariant::fromValue(qint32(-2)), false},
        {QVariant(QMetaType::fromType<qint32>()), false}, // NULL
        {QVariant(0.4), true},                            // a real value is not rounded first
        {QVariant(-0.4), false},
        {QVariant(0.0), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.matches(c.value), c.passes) << c.value.toString().toStdString();
}

TEST(ProcessFilter, MalformedTextsAreRefused)
{
    const char *texts[] = {"blocked", "blocked >", "> 0", "blocked ! 0", "blocked > 0 or 1 = 1", "blocked > 'x",
                           "[blocked > 0", "blocked > 0; drop table t"};
    for (const char *text : texts)
        EXPECT_THROW(db::FilterExpression::parse(QString::fromUtf8(text)), db::EDatabaseError) << text;
}

} // namespace
