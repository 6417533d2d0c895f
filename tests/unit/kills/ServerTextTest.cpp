// Server text in one-line places and panes: nothing a server sends can add a line, turn the text
// around it or run off the screen, and ordinary names come through unchanged.

#include "data/ServerText.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    const char *name;
    QString text;
    QString shown;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerTextLineCases : public ::testing::TestWithParam<LineCase>
{
};

const QString fsi(QChar(0x2068));
const QString pdi(QChar(0x2069));

INSTANTIATE_TEST_SUITE_P(
    Shown, ServerTextLineCases,
    ::testing::Values(
        LineCase{"PlainNameUnchanged", QStringLiteral("APPSRV2"), QStringLiteral("APPSRV2")},
        LineCase{"CyrillicAndCjkUnchanged", QStringLiteral("Бухгалтерия 会計"), QStringLiteral("Бухгалтерия 会計")},
        LineCase{"LineBreaksAndTabNamed", QStringLiteral("a\r\nb\tc"),
                 QStringLiteral("a<CR><LF>b<TAB>c")},
        LineCase{"NulAndEscapeNamed", QStringLiteral("x") + QChar(0) + QStringLiteral("\x1b[2J\x01"),
                 QStringLiteral("x<NUL><ESC>[2J<SOH>")},
        LineCase{"DeleteAndC1Marked", QStringLiteral("a\x7f") + QChar(0x85) + QStringLiteral("b"),
                 QStringLiteral("a<DEL><U+0085>b")},
        LineCase{"RightToLeftOverrideMadeVisible", QStringLiteral("H\u202EEVIL"), QStringLiteral("H<U+202E>EVIL")},
        LineCase{"IsolatesAndMarksMadeVisible", QStringLiteral("\u2067x\u2069\u200F"),
                 QStringLiteral("<U+2067>x<U+2069><U+200F>")},
        LineCase{"LineSeparatorMarked", QStringLiteral("a\u2028b"), QStringLiteral("a<U+2028>b")},
        LineCase{"HebrewIsIsolated", QStringLiteral("שרת 7"), fsi + QStringLiteral("שרת 7") + pdi},
        LineCase{"LoneSurrogateReplaced", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
                 QStringLiteral("a\uFFFDb")},
        LineCase{"PairKeptWhole", QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        LineCase{"MadeUpConfirmationLineStaysOnOneLine",
                 QStringLiteral("Reports\n\u2116 99 (0 waiting): login sa"),
                 QStringLiteral("Reports<LF>\u2116 99 (0 waiting): login sa")}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST_P(ServerTextLineCases, AsShown)
{
    const QString shown = ServerTextLine(GetParam().text);
    EXPECT_EQ(shown.toStdString(), GetParam().shown.toStdString());
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')) || shown.contains(QLatin1Char('\r')));
}

TEST(ServerTextLine, LongTextEndsWithAnEllipsisAtTheBoundWithoutCuttingAMarkOrAPair)
{
    const QString longText(1000, QLatin1Char('y'));
    const QString shown = ServerTextLine(longText);
    EXPECT_EQ(shown.size(), kServerTextLineChars + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));

    // Exactly the bound: nothing left out, no ellipsis.
    EXPECT_EQ(ServerTextLine(QString(kServerTextLineChars, QLatin1Char('y'))), QString(kServerTextLineChars, QLatin1Char('y')));

    // A mark that would cross the bound is left out whole.
    const QString marked = QString(8, QLatin1Char('y')) + QStringLiteral("\u202E") + QStringLiteral("tail");
    EXPECT_EQ(ServerTextLine(marked, 10), QString(8, QLatin1Char('y')) + QChar(0x2026));
    // So is a surrogate pair.
    const QString pairs = QString(9, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(ServerTextLine(pairs, 10), QString(9, QLatin1Char('y')) + QChar(0x2026));
}

// A hostile server's 880,000-character statement of bidi overrides: one short line.
TEST(ServerTextLine, AHugeTextOfMarksIsCutAtItsBeginning)
{
    const QString huge = QStringLiteral("update t set x = 1 ") + QString(880000, QChar(0x202E));
    const QString shown = ServerTextLine(huge);
    EXPECT_LE(shown.size(), kServerTextLineChars + 1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("update t set x = 1 <U+202E>")));
}

TEST(ServerTextIsolated, AlwaysIsolatedAndAnIsolateInsideIsShownNotObeyed)
{
    EXPECT_EQ(ServerTextIsolated(QStringLiteral("APPSRV2")), fsi + QStringLiteral("APPSRV2") + pdi);
    EXPECT_EQ(ServerTextIsolated(QStringLiteral("x\u2069y")), fsi + QStringLiteral("x<U+2069>y") + pdi);
    EXPECT_EQ(ServerTextIsolated(QStringLiteral("שרת")), fsi + QStringLiteral("שרת") + pdi) << "isolated once";
}

TEST(ServerTextLines, KeepsLinesAndTabsAndMarksTheRestWholeLength)
{
    const QString text = QStringLiteral("line 1\r\nline\t2\nH\u202EEVIL ") + QChar(0) + QString(5000, QLatin1Char('z'));
    const QString shown = ServerTextLines(text);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line 1\r\nline\t2\nH<U+202E>EVIL <NUL>")));
    EXPECT_TRUE(shown.endsWith(QString(5000, QLatin1Char('z'))));
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
}

} // namespace
