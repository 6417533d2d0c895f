#pragma once

// Scenario files: synthetic processes, their locks and logins, as JSON (see sim/scenarios/README.md).

#include "sim/model/Catalog.h"
#include "sim/model/LockTable.h"
#include "sim/model/Process.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Scenario
{
    std::vector<Process> processes; // every context as its own row
    std::vector<HeldLock> locks;
    std::vector<std::pair<std::string, std::string>> logins; // name, password (UTF-8)
    std::vector<std::string> withoutViewServerState;           // logins denied VIEW SERVER STATE
    std::vector<NamedObject> objects;                          // names of objects that locks and waits refer to
    std::vector<Database> databases;                           // beside the server's own: dbid, name, offline
    std::vector<std::string> windowsLogins;                    // "DOMAIN\user" admitted by an integrated login
};

// `source` names the text in messages. `started` anchors times given in seconds. Throws
// std::runtime_error with a one-line reason.
Scenario parseScenario(const std::string &json, const std::string &source, DateTimeValue started);
Scenario loadScenario(const std::string &path, DateTimeValue started);

} // namespace sim
