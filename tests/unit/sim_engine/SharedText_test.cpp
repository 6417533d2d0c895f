// The text cells of the simulated database: shared between copies, never changed in place.

#include "sim/engine/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
    // Cells are a pointer wide: a row of a process list is thirty of them.
    EXPECT_LE(sizeof(Value), 32u);
}
