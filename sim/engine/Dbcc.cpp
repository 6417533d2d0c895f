// DBCC statements: INPUTBUFFER, the last request a client sent to a session.

#include "sim/engine/Executor.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

#include <algorithm>

namespace sim {

namespace {

// The widths of the result's columns differ by generation: SQL Server 2000 shows the first 255
// characters of the text, later servers up to 4,000.
constexpr int kEventInfoWidthOld = 255;
constexpr int kEventInfoWidthModern = 4000;

ServerMessage dbccCompleted()
{
    return msg::info(2528, 10, 1, u"DBCC execution completed. If DBCC printed error messages, contact your system administrator.");
}

bool hasOption(const Statement &s, std::u16string_view option)
{
    return std::find(s.words.begin(), s.words.end(), option) != s.words.end();
}

InputBuffer inputBufferOf(EngineState &state, int spid)
{
    if (const Session *other = state.session(spid))
        return other->lastRequest;
    const std::vector<Process> *rows = state.processes.find(spid);
    if (rows && !rows->empty() && rows->front().inputBuffer)
        return *rows->front().inputBuffer;
    return InputBuffer{};
}

} // namespace

Step Executor::dbcc(Session &session, const Statement &s)
{
    if (s.name != u"INPUTBUFFER")
        throw SqlError(msg::error(2526, 16, 3, u"Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options."),
                       SqlError::Batch);
    if (s.args.empty() || s.args.size() > 2)
        throw SqlError(msg::error(2526, 16, 3, u"Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options."),
                       SqlError::Batch);
    const int64_t spid = toInteger(constant(session, *s.args[0])).value_or(0);
    const bool modern = m_state.profile.modernMessages;
    // Only the own session is open to everyone; any other needs sysadmin (SQL Server 2000) or
    // VIEW SERVER STATE (later), which the simulator's logins share in one flag.
    if (spid != session.spid && !session.viewServerState) {
        if (modern)
            throw SqlError({msg::serverPermissionDenied(u"VIEW SERVER STATE")}, msg::noPermissionForAction());
        throw SqlError(msg::error(2571, 14, 3, u"User '" + session.login.userName + u"' does not have permission to run DBCC inputbuffer."));
    }
    const std::vector<Process> *rows = spid >= 1 && spid <= ProcessTable::kMaxSpid ? m_state.processes.find(static_cast<int>(spid)) : nullptr;
    if (!rows || rows->empty())
        throw SqlError(msg::error(7940, 16, 1, u"Invalid SPID " + numberText(spid) + u" specified."));

    const InputBuffer b = inputBufferOf(m_state, static_cast<int>(spid));
    const int width = modern ? kEventInfoWidthModern : kEventInfoWidthOld;
    ResultSet rs;
    rs.columns = {Column{"EventType", ColumnType{ColumnType::NVarChar, 30, true}},
                  Column{"Parameters", ColumnType{ColumnType::Int, 0, true}},
                  Column{"EventInfo", ColumnType{ColumnType::NVarChar, width, true}}};
    rs.rows.push_back({Value(b.eventType.substr(0, 30)), Value(int64_t(b.parameters)),
                       Value(b.eventInfo.substr(0, static_cast<size_t>(width)))});
    Step step;
    step.outcome.result = std::move(rs);
    step.outcome.rowCount = 1;
    if (!hasOption(s, u"NO_INFOMSGS"))
        step.outcome.messages.push_back(dbccCompleted());
    return step;
}

} // namespace sim
