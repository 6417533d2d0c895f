#pragma once

// uniqueidentifier: its text, its order, and new ones.

#include "sim/values/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// "6F9619FF-8B86-D011-B42D-00C04FC964FF", with or without braces; nothing for anything else.
std::optional<GuidValue> parseGuid(std::u16string_view text);
// Upper case, as CAST gives it.
std::u16string formatGuid(const GuidValue &g);
// The server's order: the last six bytes first, then the groups before them from the right.
int compareGuids(const GuidValue &a, const GuidValue &b);
// A random (version 4) one, as NEWID() makes.
GuidValue newGuid();

} // namespace sim
