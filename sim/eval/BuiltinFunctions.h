#pragma once

// The built-in scalar functions (DB_NAME, ISNULL, SUBSTRING, GETDATE, ...): a table from each name
// to the step that checks its arguments and binds the call.

#include "sim/eval/Query.h"

#include <string>
#include <vector>

namespace sim {

// A call in compilation: the function's name in upper case, its arguments already compiled, and
// the session it is compiled for.
struct FunctionCall
{
    const std::u16string &name;
    std::vector<BoundPtr> &args;
    QueryEnvironment &env;
    bool modern; // the later servers' message texts and types
};

// The bound call when the name is a built-in scalar function, null for any other name. Throws the
// server's errors for a call with the wrong number of arguments.
BoundPtr compileBuiltinFunction(FunctionCall &call);

// 174: "The NAME function requires N argument(s)."
[[noreturn]] void wrongArgumentCount(const std::u16string &name, size_t wanted);

} // namespace sim
