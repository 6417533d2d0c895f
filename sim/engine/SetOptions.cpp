// SET: a variable's value, and the session's options with the effect the server gives them (or
// none, where the server's own is none the simulator can show).

#include "sim/engine/Executor.h"

#include "sim/engine/SessionEnvironment.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>

namespace sim {

namespace {

// The ON / OFF switches, with their bit of @@OPTIONS where they have one.
struct Switch
{
    const char16_t *name;
    uint32_t option;
};

const Switch kSwitches[] = {
    {u"DISABLE_DEF_CNST_CHK", 1},     {u"IMPLICIT_TRANSACTIONS", 2}, {u"CURSOR_CLOSE_ON_COMMIT", 4},
    {u"ANSI_WARNINGS", 8},            {u"ANSI_PADDING", 16},         {u"ANSI_NULLS", 32},
    {u"ARITHABORT", 64},              {u"ARITHIGNORE", 128},         {u"QUOTED_IDENTIFIER", 256},
    {u"NOCOUNT", 512},                {u"ANSI_NULL_DFLT_ON", 1024},  {u"ANSI_NULL_DFLT_OFF", 2048},
    {u"CONCAT_NULL_YIELDS_NULL", 4096}, {u"NUMERIC_ROUNDABORT", 8192}, {u"XACT_ABORT", 16384},
    {u"ANSI_DEFAULTS", 0},            {u"NOEXEC", 0},                {u"PARSEONLY", 0},
    {u"FMTONLY", 0},                  {u"FORCEPLAN", 0},             {u"SHOWPLAN_TEXT", 0},
    {u"SHOWPLAN_ALL", 0},             {u"SHOWPLAN_XML", 0},          {u"REMOTE_PROC_TRANSACTIONS", 0},
    {u"NO_BROWSETABLE", 0},           {u"FIPS_FLAGGER", 0},          {u"OFFSETS", 0},
};

// ANSI_DEFAULTS ON sets these together (and OFF clears them).
constexpr uint32_t kAnsiDefaults = 1024 | 8 | 16 | 32 | 4 | 2 | 256;

const Switch *switchNamed(const std::u16string &upperName)
{
    for (const Switch &s : kSwitches) {
        if (upperName == s.name)
            return &s;
    }
    return nullptr;
}

void setOption(Session &session, uint32_t bits, bool on)
{
    session.options = on ? session.options | bits : session.options & ~bits;
    session.nocount = session.options & 512;
    session.quotedIdentifiers = session.options & 256;
    session.implicitTransactions = session.options & 2;
    session.xactAbort = session.options & 16384;
}

} // namespace

Step Executor::setVariable(Session &session, const Statement &s)
{
    const auto it = session.variables.find(upper(s.name.substr(1)));
    if (it == session.variables.end())
        throw SqlError(msg::mustDeclareVariable(s.name, 1), SqlError::Batch);
    SessionEnvironment env(m_state, session);
    std::vector<TableUse> uses;
    ExprCompiler compiler(env, uses);
    BoundPtr value = compiler.compile(*s.args.at(0), Scope{}, nullptr);
    const EvalContext ctx;
    it->second.value = convertValue(value->eval(ctx), it->second.type, m_state.profile.modernMessages, &value->type);
    return Step{};
}

Step Executor::set(Session &session, const Statement &s)
{
    Step step;
    if (!s.name.empty() && s.name[0] == u'@')
        return setVariable(session, s);
    if (s.name == u"TRANSACTION") {
        const std::u16string &level = s.words.at(0);
        session.isolation = level == u"READ UNCOMMITTED" ? Session::ReadUncommitted
            : level == u"REPEATABLE READ"                ? Session::RepeatableRead
            : level == u"SERIALIZABLE"                   ? Session::Serializable
                                                         : Session::ReadCommitted;
        return step;
    }
    if (s.name == u"LOCK_TIMEOUT") {
        session.lockTimeoutMs = toInteger(constant(session, *s.args[0])).value_or(-1);
        return step;
    }
    if (s.name == u"TEXTSIZE") {
        const int64_t n = toInteger(constant(session, *s.args[0])).value_or(0);
        session.textsize = n <= 0 ? 4096 : n;
        return step;
    }
    if (s.name == u"ROWCOUNT") {
        // SET ROWCOUNT 0 lifts the limit; a negative number is refused as the server refuses it.
        const int64_t n = toInteger(constant(session, *s.args[0])).value_or(0);
        if (n < 0)
            throw SqlError(msg::error(1054, 16, 1, u"Syntax '" + numberText(n) + u"' is not allowed in SET ROWCOUNT."), SqlError::Batch);
        session.rowcountLimit = n;
        return step;
    }
    if (s.name == u"DATEFIRST") {
        const int64_t n = toInteger(constant(session, *s.args[0])).value_or(7);
        if (n < 1 || n > 7)
            throw SqlError(msg::error(1005, 15, 1, u"Line 1: Invalid or missing SET DATEFIRST value. Valid values are 1 to 7."));
        session.dateFirst = static_cast<int>(n);
        return step;
    }
    if (s.name == u"QUERY_GOVERNOR_COST_LIMIT" || s.name == u"CONTEXT_INFO" || s.name == u"DATEFORMAT" || s.name == u"DEADLOCK_PRIORITY"
        || s.name == u"STATISTICS" || s.name == u"IDENTITY_INSERT") {
        if (!s.args.empty())
            constant(session, *s.args[0]);
        return step;
    }
    if (s.name == u"LANGUAGE") {
        const std::u16string &lang = s.words.at(0);
        if (!equalsNoCase(lang, u"us_english") && !equalsNoCase(lang, u"english"))
            throw SqlError(msg::error(2732, 16, 1, u"Error number 2732 : language '" + lang + u"' is not an official language name."));
        EnvChange change;
        change.type = EnvChange::Language;
        change.newValue = u"us_english";
        change.oldValue = u"us_english";
        step.outcome.envChanges.push_back(change);
        step.outcome.messages.push_back(msg::languageChanged());
        return step;
    }
    // ON / OFF switches; the value is the last word.
    const bool on = !s.words.empty() && s.words.back() == u"ON";
    for (size_t i = 0; i + 1 < s.words.size(); ++i) {
        const std::u16string w = upper(s.words[i]);
        const Switch *sw = switchNamed(w);
        if (!sw)
            throw SqlError(msg::error(195, 15, 1, u"'" + s.words[i] + u"' is not a recognized SET option."), SqlError::Batch);
        if (w == u"ANSI_DEFAULTS")
            setOption(session, kAnsiDefaults, on);
        else if (w == u"FMTONLY")
            session.fmtOnly = on;
        else if (w == u"NOEXEC")
            session.noExec = on;
        else
            setOption(session, sw->option, on);
    }
    return step;
}

} // namespace sim
