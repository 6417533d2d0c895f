#include "platform/vcl/TrimBlanks.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimBlanks, DropsTheSpaceAndControlCharactersAtBothEndsOnly)
{
    struct Case
    {
        const char *name;
        QString text;
        QString trimmed;
    } cases[] = {
        {"nothing to drop", QStringLiteral("select 1"), QStringLiteral("select 1")},
        {"blanks, tabs and line breaks", QStringLiteral(" \t\r\nselect 1 \r\n\t "), QStringLiteral("select 1")},
        {"inner blanks stay", QStringLiteral("  a \t b  "), QStringLiteral("a \t b")},
        {"a NUL and an escape go", QString(QChar(0)) + QStringLiteral("x\x1b"), QStringLiteral("x")},
        {"a no-break space stays", QStringLiteral("\u00a0x\u00a0"), QStringLiteral("\u00a0x\u00a0")},
        {"only blanks", QStringLiteral(" \r\n "), QString()},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vcl::TrimBlanks(c.text), c.trimmed) << c.name;
}

} // namespace
