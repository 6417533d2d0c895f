#pragma once

// What sp_executesql and the prepared statements share: a statement with its parameter list, run
// as a procedure's body.

#include "sim/engine/Procedures.h"

#include <string>
#include <vector>

namespace sim {

// The body that runs `statement` with the parameters of `declarations` bound to the arguments from
// `first` on; its status is the number of the error that ended it. Throws the binding errors
// (102 and 243 for the list, 8144, 8145, 8178).
ProcedureBody statementBody(const std::u16string &procedure, const std::u16string &statement, const std::u16string &declarations,
                            std::vector<ProcedureArgument> &args, size_t first, const Profile &profile);

// The number of the last error above severity 10 among the frame's statements, 0 for none.
int32_t errorThatEnded(const Frame::Exit &exit);

} // namespace sim
