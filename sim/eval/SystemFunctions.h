#pragma once

// The server's, databases' and session's property functions and the like (SystemFunctions.cpp).

#include "sim/eval/BuiltinFunctions.h"

namespace sim {

// The bound call when the name is one of these functions in the session's generation, null
// otherwise.
BoundPtr compileSystemFunction(FunctionCall &call);

} // namespace sim
