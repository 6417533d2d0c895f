// Trailing blanks of fixed-width text go, and nothing else: every length of text and of padding across
// the sizes that the wide, the four-character and the single steps take, and characters that share
// a byte with the blank; for each search this processor can run.
#include "platform/db/TrailingBlanks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<const char *, db::TrailingBlankSearch>> searches()
{
    std::vector<std::pair<const char *, db::TrailingBlankSearch>> all{{"portable", &db::WithoutTrailingBlanks}};
#if defined(DB_WIDE_BLANK_SEARCH)
    if (__builtin_cpu_supports("avx2"))
        all.emplace_back("AVX2", &db::WithoutTrailingBlanksAvx2);
#endif
    return all;
}

} // namespace

TEST(TrailingBlanks, EveryTextAndPaddingLength)
{
    for (const auto &[name, search] : searches()) {
        SCOPED_TRACE(name);
        for (size_t text = 0; text <= 70; ++text) {
            for (size_t padding = 0; padding <= 70; ++padding) {
                // The text ends in a character that is no blank; blanks inside it stay.
                std::u16string value;
                for (size_t i = 0; i < text; ++i)
                    value += i % 3 == 1 ? u' ' : char16_t(u'a' + i % 26);
                if (text > 0)
                    value.back() = u'z';
                const size_t kept = value.size();
                value.append(padding, u' ');
                ASSERT_EQ(search(value.data(), value.size()), kept) << text << " + " << padding;
            }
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
        {"the last of sixteen", u"y" + std::u16string(14, u' ') + u"\u2020" + std::u16string(32, u' '), 16},
        {"the first of sixteen", u"\u0120" + std::u16string(47, u' '), 1},
        {"a tab is no blank", u"x\t" + std::u16string(30, u' '), 2},
        {"NUL is no blank", std::u16string(1, u'\0') + std::u16string(17, u' '), 1},
        {"blanks only", std::u16string(256, u' '), 0},
        {"nothing", std::u16string(), 0},
    };
    for (const auto &[name, search] : searches()) {
        for (const Case &c : cases)
            EXPECT_EQ(search(c.value.data(), c.value.size()), c.kept) << name << ": " << c.name;
    }
    EXPECT_EQ(searches().back().second, db::TrailingBlankSearchHere()) << "the fastest one is chosen";
}
