#pragma once

// --generate N: a large, believable process table made up from a fixed seed.

#include "sim/model/Scenario.h"

#include <set>

namespace sim {

// Exactly `rows` sysprocesses rows (1..32767): processes from spid 51 up that avoid `taken`,
// a share of them with several execution contexts, blocking chains with their locks, and
// processes that hold locks without blocking. Leaves spids free for real connections.
Scenario generateProcesses(int rows, const std::set<int> &taken, DateTimeValue started, unsigned seed = 20050503u);

} // namespace sim
