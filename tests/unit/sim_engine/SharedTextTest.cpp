// The text and binary cells of the simulated database: shared between copies, never changed in
// place, counted for the server's memory caps only where a holder has one alone.

#include "sim/engine/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using sim::SharedBytes;
using sim::SharedText;
using sim::Value;

TEST(SharedText, CopiesShareAndReassignmentLeavesTheOthers)
{
    SharedText original(std::u16string(u"AWAITING COMMAND"));
    SharedText copy = original;
    EXPECT_EQ(copy.data(), original.data()); // one block, no copy of the characters
    original = u"SELECT";
    EXPECT_EQ(copy, u"AWAITING COMMAND");
    EXPECT_EQ(original, u"SELECT");

    SharedText moved = std::move(copy);
    EXPECT_EQ(moved, u"AWAITING COMMAND");
    EXPECT_TRUE(copy.empty()); // a moved-from text is empty

    SharedText &self = moved;
    moved = self;
    EXPECT_EQ(moved, u"AWAITING COMMAND");
    moved = std::move(self);
    EXPECT_EQ(moved.size(), 16u);
}

TEST(SharedText, EmptyTextHoldsNothingAndEqualsEveryEmptyForm)
{
    const SharedText cases[] = {SharedText(), SharedText(u""), SharedText(std::u16string()), SharedText(std::u16string_view())};
    for (const SharedText &t : cases) {
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(t.capacity(), 0u);
        EXPECT_EQ(t.str(), std::u16string());
        EXPECT_EQ(t, SharedText(u""));
    }
}

TEST(SharedText, IsTheTextAlternativeOfAValue)
{
    const Value fromLiteral = u"master";
    const Value fromString = std::u16string(u"master");
    ASSERT_TRUE(std::holds_alternative<SharedText>(fromLiteral));
    ASSERT_TRUE(std::holds_alternative<SharedText>(fromString));
    EXPECT_EQ(fromLiteral, fromString);
    EXPECT_FALSE(fromLiteral == Value(u"model"));
    const Value bytes = std::vector<uint8_t>{0x00, 0x05};
    ASSERT_TRUE(std::holds_alternative<SharedBytes>(bytes));
    EXPECT_EQ(std::get<SharedBytes>(bytes), (std::vector<uint8_t>{0x00, 0x05}));
    // Cells are a pointer and a tag wide: a row of a process list is thirty of them.
    EXPECT_LE(sizeof(Value), 16u);
}

TEST(SharedText, TheHoldersOfAValueCountItOnceBetweenThem)
{
    SharedText alone(std::u16string(40, u'x'));
    const size_t whole = alone.bytesShare();
    EXPECT_GE(whole, 80u); // the characters and the block that holds them
    {
        const SharedText other = alone;
        const SharedText third = other;
        EXPECT_EQ(alone.bytesShare(), whole / 3);
        EXPECT_EQ(other.bytesShare() + third.bytesShare() + alone.bytesShare(), whole / 3 * 3);
    }
    EXPECT_EQ(alone.bytesShare(), whole);
    EXPECT_EQ(SharedText().bytesShare(), 0u);
    const SharedBytes sid{1, 2, 3};
    const size_t sidWhole = sid.bytesShare();
    EXPECT_GE(sidWhole, 3u);
    SharedBytes copy = sid;
    EXPECT_EQ(copy.bytesShare(), sidWhole / 2);
    copy = SharedBytes{9};
    EXPECT_EQ(sid, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(copy[0], 9);
}
