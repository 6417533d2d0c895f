#include "platform/db/DatabaseError.h"
#include "platform/db/FilterExpression.h"

#include <gtest/gtest.h>

#include <limits>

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

// Datasets that keep a column as plain numbers filter it without a QVariant a row: every comparison
// with a whole or a real literal must give what the value's own comparison gives.
TEST(ProcessFilter, AWholeNumberPassesAsItsValueDoes)
{
    const char *texts[] = {"blocked > 0", "blocked >= 1", "blocked < 0", "blocked <= -1", "blocked = 52",
                           "blocked <> 52", "blocked > 0.5", "blocked < -0.5", "blocked = 2.0", "blocked <> 2.5",
                           "blocked >= 9223372036854775807", "blocked > -2147483648"};
    const qint64 values[] = {0, 1, -1, 2, 52, 53, 2147483647, -2147483647 - 1, std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()};
    for (const char *text : texts) {
        const db::FilterExpression f = db::FilterExpression::parse(QString::fromUtf8(text));
        ASSERT_FALSE(f.textLiteral()) << text;
        for (const qint64 v : values) {
            EXPECT_EQ(f.matchesWhole(v), f.matches(QVariant::fromValue(v))) << text << " with " << v;
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
                EXPECT_EQ(f.matchesWhole(v), f.matches(QVariant::fromValue(qint32(v)))) << text << " with " << v;
            }
        }
    }
    EXPECT_TRUE(db::FilterExpression::parse(QStringLiteral("blocked = '52'")).textLiteral());
}

TEST(ProcessFilter, MalformedTextsAreRefused)
{
    const char *texts[] = {"blocked", "blocked >", "> 0", "blocked ! 0", "blocked > 0 or 1 = 1", "blocked > 'x",
                           "[blocked > 0", "blocked > 0; drop table t"};
    for (const char *text : texts)
        EXPECT_THROW(db::FilterExpression::parse(QString::fromUtf8(text)), db::EDatabaseError) << text;
}

} // namespace
