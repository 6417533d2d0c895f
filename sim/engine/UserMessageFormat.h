#pragma once

// RAISERROR's message text with its printf-like place holders filled in.

#include "sim/values/Value.h"

#include <string>
#include <vector>

namespace sim {

// %[flags][width][.precision][h|l]type, with the types d, i, u, o, x, X and s; an argument that is
// missing is NULL, and "%%" is a percent sign.
std::u16string formatUserMessage(const std::u16string &format, const std::vector<Value> &args);

} // namespace sim
