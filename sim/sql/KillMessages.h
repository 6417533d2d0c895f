#pragma once

// What the server answers about kills and their rollbacks, in the words of each generation.

#include "sim/values/ServerMessage.h"

#include <cstdint>

namespace sim::msg {

// 6109, severity 10: a rollback in progress, as KILL ... WITH STATUSONLY and a second KILL report it.
ServerMessage rollbackInProgress(bool modern, int64_t spid, int percent, int64_t secondsLeft);
// 6120, severity 16: KILL ... WITH STATUSONLY of a process that is not rolling back.
ServerMessage rollbackNotInProgress(int64_t spid);

} // namespace sim::msg
