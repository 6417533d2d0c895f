// The API cursors of sp_cursoropen, sp_cursorfetch and sp_cursorclose (and their prepared kin),
// as drivers open them for scrollable results: forward-only and static (a keyset or dynamic
// cursor is opened static, and the scroll option that goes back says so). The cursor's rows are
// read once, when it opens, with the locks a SELECT takes.

#include "sim/engine/ExecuteSql.h"

#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

// sp_cursoropen's @scrollopt and sp_cursorfetch's @fetchtype.
namespace Scroll {
constexpr int64_t Keyset = 0x1, Dynamic = 0x2, ForwardOnly = 0x4, Static = 0x8, FastForward = 0x10, Parameterized = 0x1000;
}
namespace Fetch {
constexpr int64_t First = 0x1, Next = 0x2, Previous = 0x4, Last = 0x8, Absolute = 0x10, Relative = 0x20, Refresh = 0x80, Info = 0x100;
}
constexpr int64_t ReadOnly = 0x1;

int64_t integerAt(const std::vector<ProcedureArgument> &args, size_t i, int64_t otherwise)
{
    return i < args.size() && !isNull(args[i].value) ? toInteger(args[i].value).value_or(otherwise) : otherwise;
}

std::u16string textAt(const std::vector<ProcedureArgument> &args, size_t i)
{
    return i < args.size() && !isNull(args[i].value) ? toText(args[i].value) : std::u16string();
}

Session::Cursor &findCursor(Session &session, int32_t handle)
{
    const auto it = session.cursors.find(handle);
    if (it == session.cursors.end())
        throw SqlError(msg::error(16945, 16, 2, u"The cursor was not declared."));
    return it->second;
}

void setOutput(ProcedureResult &r, size_t index, Value v)
{
    for (auto &[i, value] : r.outputs)
        if (i == index)
            value = std::move(v);
}

// The body of a cursor: its statement, whose first result set becomes the cursor's rows; the
// client sees its columns only, and gets the handle, the options in force and the row count.
ProcedureBody cursorBody(std::u16string statement, std::u16string declarations, std::vector<ProcedureArgument> &args, size_t first,
                         const Profile &profile, int64_t scroll)
{
    ProcedureBody body = statementBody(u"sp_cursoropen", statement, declarations, args, first, profile);
    // The outputs: @cursor 0, @scrollopt 2, @ccopt 3, @rowcount 4 where the call passes them so.
    for (size_t i : {size_t(0), size_t(2), size_t(3), size_t(4)})
        if (i < args.size() && args[i].output)
            body.outputs.emplace_back(i, std::u16string());
    const bool forwardOnly = (scroll & (Scroll::ForwardOnly | Scroll::FastForward)) != 0;
    const int64_t granted = forwardOnly ? (scroll & Scroll::FastForward ? Scroll::FastForward : Scroll::ForwardOnly) : Scroll::Static;
    body.finish = [forwardOnly, granted](Frame::Exit &exit, ProcedureResult &r) {
        Session::Cursor cursor;
        cursor.forwardOnly = forwardOnly;
        auto &statements = exit.outcome.statements;
        for (size_t i = exit.frame.firstOutcome; i < statements.size(); ++i) {
            if (statements[i].result && !statements[i].result->columns.empty()) {
                cursor.columns = statements[i].result->columns;
                cursor.rows = std::move(statements[i].result->rows);
                statements[i].result->rows.clear();
                statements[i].rowCount.reset();
                break;
            }
        }
        r.status = errorThatEnded(exit);
        const int32_t handle = exit.session.nextCursor++;
        const int64_t count = forwardOnly ? -1 : static_cast<int64_t>(cursor.rows.size());
        exit.session.cursors[handle] = std::move(cursor);
        setOutput(r, 0, int64_t(handle));
        setOutput(r, 2, granted);
        setOutput(r, 3, ReadOnly);
        setOutput(r, 4, count);
    };
    return body;
}

} // namespace

// @cursor OUTPUT, @stmt, @scrollopt OUTPUT, @ccopt OUTPUT, @rowcount OUTPUT [, @params, arguments]
ProcedureResult Procedures::cursorOpen(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    if (args.size() < 2 || isNull(args[1].value))
        throw SqlError(msg::error(16902, 16, 1, u"sp_cursoropen: The value of the parameter 'stmt' is invalid."));
    const int64_t scroll = integerAt(args, 2, Scroll::Static);
    const bool parameterized = (scroll & Scroll::Parameterized) != 0;
    ProcedureResult result;
    result.body = cursorBody(textAt(args, 1), parameterized ? textAt(args, 5) : std::u16string(), args, parameterized ? 6 : args.size(),
                             m_state.profile, scroll);
    return result;
}

// @cursor, @fetchtype, @rownum, @nrows: the rows the fetch asks for, as a result set.
ProcedureResult Procedures::cursorFetch(Session &session, std::vector<ProcedureArgument> &args)
{
    Session::Cursor &c = findCursor(session, static_cast<int32_t>(integerAt(args, 0, 0)));
    const int64_t type = integerAt(args, 1, Fetch::Next);
    const int64_t rownum = integerAt(args, 2, 1);
    const int64_t count = std::max<int64_t>(1, integerAt(args, 3, 1));
    const int64_t total = static_cast<int64_t>(c.rows.size());
    if (c.forwardOnly && type != Fetch::Next)
        throw SqlError(msg::error(16931, 16, 1, u"There are no rows in the current fetch buffer."));
    int64_t from = 0; // the first row to send, counted from 1
    switch (type) {
    case Fetch::First: from = 1; break;
    case Fetch::Next: from = c.position + 1; break;
    case Fetch::Previous: from = c.position - count; break;
    case Fetch::Last: from = total - count + 1; break;
    case Fetch::Absolute: from = rownum < 0 ? total + rownum + 1 : rownum; break;
    case Fetch::Relative: from = c.position + rownum; break;
    case Fetch::Refresh: from = std::max<int64_t>(1, c.position - count + 1); break;
    default: from = 1; break;
    }
    ResultSet rs;
    rs.columns = c.columns;
    if (type != Fetch::Info) {
        from = std::max<int64_t>(1, from);
        for (int64_t r = from; r < from + count && r <= total; ++r)
            rs.rows.push_back(c.rows[size_t(r - 1)]);
        c.position = std::min(total + 1, from + count - 1);
    }
    return resultOnly(std::move(rs));
}

ProcedureResult Procedures::cursorClose(Session &session, std::vector<ProcedureArgument> &args)
{
    const int32_t handle = static_cast<int32_t>(integerAt(args, 0, 0));
    findCursor(session, handle);
    session.cursors.erase(handle);
    return ProcedureResult{};
}

// The options (a cursor's name, its concurrency) change nothing of a read-only cursor here.
ProcedureResult Procedures::cursorOption(Session &session, std::vector<ProcedureArgument> &args)
{
    findCursor(session, static_cast<int32_t>(integerAt(args, 0, 0)));
    return ProcedureResult{};
}

// Positioned updates through a cursor: every cursor here is read-only.
ProcedureResult Procedures::cursor(Session &session, std::vector<ProcedureArgument> &args)
{
    findCursor(session, static_cast<int32_t>(integerAt(args, 0, 0)));
    throw SqlError(msg::error(16929, 16, 1, u"The cursor is READ ONLY."));
}

// @prepared_handle OUTPUT, @params, @stmt, @options, @scrollopt OUTPUT, @ccopt OUTPUT
ProcedureResult Procedures::cursorPrepare(Session &session, std::vector<ProcedureArgument> &args)
{
    const int32_t handle = session.nextPrepared++;
    session.prepared[handle] = Session::Prepared{textAt(args, 2), textAt(args, 1)};
    ProcedureResult result;
    if (!args.empty() && args[0].output)
        result.outputs.emplace_back(0, int64_t(handle));
    return result;
}

// @prepared_handle, @cursor OUTPUT, @scrollopt OUTPUT, @ccopt OUTPUT, @rowcount OUTPUT [, arguments]
ProcedureResult Procedures::cursorExecute(Session &session, std::vector<ProcedureArgument> &args)
{
    const auto it = session.prepared.find(static_cast<int32_t>(integerAt(args, 0, 0)));
    if (it == session.prepared.end())
        throw SqlError(msg::error(8179, 16, 2, u"Could not find prepared statement with handle " + textAt(args, 0) + u"."));
    // The same layout as sp_cursoropen's from the second argument on.
    std::vector<ProcedureArgument> shifted(args.begin() + 1, args.end());
    shifted.insert(shifted.begin() + 1, ProcedureArgument{u"", ColumnType{ColumnType::NVarChar, 0, true}, it->second.statement});
    ProcedureResult result;
    result.body = cursorBody(it->second.statement, it->second.declarations, shifted, 5, m_state.profile, integerAt(shifted, 2, Scroll::Static));
    // Back to the caller's own argument indexes.
    for (auto &[index, variable] : result.body->outputs)
        index = index == 0 ? 1 : index;
    return result;
}

ProcedureResult Procedures::cursorPrepareExecute(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    (void)args;
    throw SqlError(msg::error(16902, 16, 1, u"sp_cursorprepexec: The value of the parameter 'stmt' is invalid."));
}

ProcedureResult Procedures::cursorUnprepare(Session &session, std::vector<ProcedureArgument> &args)
{
    session.prepared.erase(static_cast<int32_t>(integerAt(args, 0, 0)));
    return ProcedureResult{};
}

} // namespace sim
