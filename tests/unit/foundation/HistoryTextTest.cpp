#include "data/HistoryText.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

QStringList numbered(int count, int width = 20)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("Message %1").arg(i).leftJustified(width, u'.');
    return out;
}

TEST(HistoryText, WhatFitsStaysWholeAndACutEntrySaysHowManyMessagesItLeftOut)
{
    EXPECT_EQ(HistoryMessageText({"one", "two"}), QStringLiteral("one\ntwo"));
    EXPECT_EQ(HistoryMessageText({}), QString());
    // A single message keeps its first characters, as every text too long for its field does.
    EXPECT_EQ(HistoryMessageText({QString(4500, u'ж')}), QString(4000, u'ж'));

    // 10,000 messages of 20 characters: whole ones up to the size, then the count of the rest.
    const QStringList flood = numbered(10000);
    const QString text = HistoryMessageText(flood);
    EXPECT_LE(text.size(), 4000);
    const QStringList lines = text.split(u'\n');
    const int kept = int(lines.size()) - 1;
    EXPECT_GT(kept, 150);
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(lines[i], flood[i]);
    EXPECT_EQ(lines.last(), QStringLiteral("… and %1 more messages").arg(QLocale::c().toString(10000 - kept)));

    // Exactly at the size: nothing is left out.
    const QStringList exact = numbered(2, 1999) ; // 1999 + 1 + 1999 = 3999
    EXPECT_EQ(HistoryMessageText(exact), exact.join(u'\n'));
    // A first message that alone fills the entry: as much of it as fits beside the count.
    const QString cut = HistoryMessageText({QString(5000, u'a'), "b", "c"});
    EXPECT_EQ(cut.size(), 4000);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\n… and 2 more messages")));
    EXPECT_TRUE(cut.startsWith(QString(3000, u'a')));
    EXPECT_TRUE(HistoryMessageText({QString(3990, u'a'), "bbbbbbbbbbbbbbbbbbbbbb"}).endsWith(QStringLiteral("… and 1 more message")));
}

} // namespace
