#pragma once

// OBJECT_NAME and OBJECT_SCHEMA_NAME: the names of an object by its id, in a database.

#include "sim/eval/Query.h"

#include <string>
#include <vector>

namespace sim {

// The bound call for upperName when it is one of these functions (args already compiled), null
// for any other name. Throws the server's errors for a call that the generation refuses.
BoundPtr compileObjectFunction(const std::u16string &upperName, std::vector<BoundPtr> &args, QueryEnvironment &env);

} // namespace sim
