#pragma once

// The server's own background processes, as a freshly started server lists them.

#include "sim/model/Process.h"
#include "sim/model/Profile.h"

#include <set>
#include <vector>

namespace sim {

// Those with spids below 51; on later servers also a few above 50, placed on spids that
// `taken` does not hold.
std::vector<Process> systemProcesses(const Profile &profile, DateTimeValue started, const std::set<int> &taken);

} // namespace sim
