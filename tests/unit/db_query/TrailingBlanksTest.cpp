// Trailing blanks of fixed-width text go, and nothing else: every length of text and of padding across
// the sizes that the wide, the four-character and the single steps take, and characters that share
// a byte with the blank.
#include "platform/db/TrailingBlanks.h"

#include <gtest/gtest.h>

#include <string>

TEST(TrailingBlanks, EveryTextAndPaddingLength)
{
    for (size_t text = 0; text <= 40; ++text) {
        for (size_t padding = 0; padding <= 40; ++padding) {
            // The text ends in a character that is no blank; blanks inside it stay.
            std::u16string value;
            for (size_t i = 0; i < text; ++i)
                value += i % 3 == 1 ? u' ' : char16_t(u'a' + i % 26);
            if (text > 0)
                value.back() = u'z';
            const size_t kept = value.size();
            value.append(padding, u' ');
            ASSERT_EQ(db::WithoutTrailingBlanks(value.data(), value.size()), kept) << text << " + " << padding;
        }
    }
}

TEST(TrailingBlanks, OnlyTheBlankItselfIsCut)
{
    struct Case
    {
        const char *name;
        std::u16string value;
        size_t kept;
    };
    const Case cases[] = {
        {"U+2020 has the blank's byte twice", std::u16string(20, u' ') + u"\u2020" + std::u16string(20, u' '), 21},
        {"U+2000 has it in its high byte", u"x" + std::u16string(15, u' ') + u"\u2000" + std::u16string(16, u' '), 17},
        {"U+0120 has it in its low byte", std::u16string(31, u' ') + u"\u0120", 32},
        {"a tab is no blank", u"x\t" + std::u16string(30, u' '), 2},
        {"NUL is no blank", std::u16string(1, u'\0') + std::u16string(17, u' '), 1},
        {"blanks only", std::u16string(256, u' '), 0},
        {"nothing", std::u16string(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db::WithoutTrailingBlanks(c.value.data(), c.value.size()), c.kept) << c.name;
}
