#pragma once

// A procedure's body as a frame of the batch runner, and what its end hands back.

#include "sim/engine/Procedures.h"

#include <functional>
#include <vector>

namespace sim {

// What goes back when a procedure has run: its status and output values, to the caller's
// variables (EXEC in a batch) or to the client (a remote procedure call).
using Delivery = std::function<void(Frame::Exit &, ProcedureResult &)>;

// The frame that runs `body` (parsed for the session's generation and QUOTED_IDENTIFIER); a body
// that does not parse runs no statement and leaves its error in `parseError`. At its end the
// output arguments take the body's variables (or the values they were passed with), the body's
// own finish step runs, then `deliver`.
class ParseCache;
Frame procedureFrame(ParseCache &parsed, const Session &session, ProcedureBody body,
                     const std::vector<ProcedureArgument> &args, Delivery deliver, std::optional<StatementOutcome> &parseError);

// EXEC in a batch: the outputs go to the caller's variables named (by argument index), the
// status to @status where the EXEC names one, and the procedure's end (RETURNSTATUS, DONEPROC)
// follows its statements.
struct CallerBinding
{
    std::vector<std::pair<size_t, std::u16string>> outputs; // argument index, caller's variable (upper case)
    std::u16string statusVariable;                            // upper case; empty for none
};
void deliverToCaller(EngineState &state, Session &session, const CallerBinding &binding, const ProcedureResult &result,
                     std::vector<StatementOutcome> &outcomes);

} // namespace sim
