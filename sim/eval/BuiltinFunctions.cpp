// The built-in scalar functions, one step per function (or family of functions that differ only
// in a detail), found by name in one table.

#include "sim/eval/BuiltinFunctions.h"

#include "sim/values/DateTime.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace sim {

namespace {

// A function of its evaluated arguments.
class CallExpr : public BoundExpr
{
public:
    using Fn = std::function<Value(const std::vector<Value> &)>;
    CallExpr(ColumnType t, std::vector<BoundPtr> args, Fn fn) : BoundExpr(t), m_args(std::move(args)), m_fn(std::move(fn)) {}
    Value eval(const EvalContext &ctx) const override
    {
        // One vector for the arguments of every call: a call a row was an allocation a row. A
        // node of the tree is never evaluated inside its own evaluation, so it is not in use.
        m_values.clear();
        for (const auto &a : m_args)
            m_values.push_back(a->eval(ctx));
        return m_fn(m_values);
    }

private:
    std::vector<BoundPtr> m_args;
    Fn m_fn;
    mutable std::vector<Value> m_values;
};

class CoalesceExpr : public BoundExpr
{
public:
    CoalesceExpr(ColumnType t, std::vector<BoundPtr> args, bool modern) : BoundExpr(t), m_args(std::move(args)), m_modern(modern) {}
    Value eval(const EvalContext &ctx) const override
    {
        for (const auto &a : m_args) {
            Value v = a->eval(ctx);
            if (!isNull(v))
                return a->type.kind == type.kind ? v : convertValue(v, type, m_modern);
        }
        return Value();
    }

private:
    std::vector<BoundPtr> m_args;
    bool m_modern;
};

void need(const FunctionCall &c, size_t lo, size_t hi)
{
    if (c.args.size() < lo || c.args.size() > hi)
        wrongArgumentCount(c.name, lo);
}

// A CallExpr of the call's arguments (they move into it).
BoundPtr call(FunctionCall &c, ColumnType t, CallExpr::Fn fn)
{
    return std::make_unique<CallExpr>(t, std::move(c.args), std::move(fn));
}

// DB_NAME.
BoundPtr dbName(FunctionCall &c)
{
    QueryEnvironment &env = c.env;
    need(c, 0, 1);
    const int current = env.currentDatabase();
    // The names found, by id, for the statement in hand: a process list asks once a row, for a
    // few databases, and each answer would be a text of its own. Databases do not change while
    // a statement runs.
    auto found = std::make_shared<std::vector<std::pair<int64_t, std::optional<SharedText>>>>();
    return call(c, ColumnType{ColumnType::NVarChar, 128, true}, [&env, current, found](const std::vector<Value> &v) -> Value {
        const auto id = v.empty() ? std::optional<int64_t>(current) : toInteger(v[0]);
        if (!id)
            return Value();
        for (const auto &[known, name] : *found) {
            if (known == *id)
                return name ? Value(*name) : Value();
        }
        std::optional<SharedText> name;
        if (auto text = env.databaseName(*id))
            name = SharedText(std::move(*text));
        if (found->size() < 64)
            found->emplace_back(*id, name);
        return name ? Value(*name) : Value();
    });
}

// DB_ID.
BoundPtr dbId(FunctionCall &c)
{
    QueryEnvironment &env = c.env;
    need(c, 0, 1);
    const int current = env.currentDatabase();
    return call(c, ColumnType{c.modern ? ColumnType::Int : ColumnType::SmallInt, 0, true},
                [&env, current](const std::vector<Value> &v) -> Value {
                    if (v.empty())
                        return int64_t(current);
                    if (isNull(v[0]))
                        return Value();
                    auto id = env.databaseId(toText(v[0]));
                    return id ? Value(int64_t(*id)) : Value();
                });
}

// OBJECT_ID.
BoundPtr objectId(FunctionCall &c)
{
    QueryEnvironment &env = c.env;
    need(c, 1, 2);
    return call(c, intType(true), [&env](const std::vector<Value> &v) -> Value {
        if (isNull(v[0]))
            return Value();
        auto id = env.objectId(toText(v[0]));
        return id ? Value(int64_t(*id)) : Value();
    });
}

// COALESCE, ISNULL.
BoundPtr coalesce(FunctionCall &c)
{
    const std::u16string &n = c.name;
    if (n == u"ISNULL")
        need(c, 2, 2);
    else if (c.args.size() < 2)
        throw SqlError(msg::error(189, 15, 1, u"The coalesce function requires 2 to 255 arguments."), SqlError::Batch);
    ColumnType t = c.args[0]->type;
    bool nullable = c.args[0]->type.nullable;
    for (size_t i = 1; i < c.args.size(); ++i) {
        if (n == u"COALESCE")
            t = commonType(t, c.args[i]->type);
        nullable = nullable && c.args[i]->type.nullable;
    }
    t.nullable = nullable;
    return std::make_unique<CoalesceExpr>(t, std::move(c.args), c.modern);
}

// NULLIF.
BoundPtr nullif(FunctionCall &c)
{
    need(c, 2, 2);
    ColumnType t = c.args[0]->type;
    t.nullable = true;
    return call(c, t, [](const std::vector<Value> &v) -> Value {
        if (!isNull(v[0]) && !isNull(v[1]) && compareValues(v[0], v[1]) == 0)
            return Value();
        return v[0];
    });
}

// UPPER, LOWER, LTRIM, RTRIM.
BoundPtr caseAndTrim(FunctionCall &c)
{
    const std::u16string &n = c.name;
    need(c, 1, 1);
    const ColumnType t = textType(c.args[0]->type.length > 0 ? c.args[0]->type.length : 30, c.args[0]->type.nullable);
    const std::u16string fn = n;
    return call(c, t, [fn](const std::vector<Value> &v) -> Value {
        if (isNull(v[0]))
            return Value();
        std::u16string s = toText(v[0]);
        if (fn == u"UPPER") {
            for (auto &c : s)
                c = upperCase(c);
        } else if (fn == u"LOWER") {
            for (auto &c : s)
                c = foldCase(c);
        } else if (fn == u"LTRIM") {
            s.erase(0, s.find_first_not_of(u' ') == std::u16string::npos ? s.size() : s.find_first_not_of(u' '));
        } else {
            s = trimRight(s);
        }
        return s;
    });
}

// LEN, DATALENGTH.
BoundPtr length(FunctionCall &c)
{
    const std::u16string &n = c.name;
    need(c, 1, 1);
    const bool data = n == u"DATALENGTH";
    return call(c, intType(true), [data](const std::vector<Value> &v) -> Value {
        if (isNull(v[0]))
            return Value();
        if (data) {
            if (const auto *b = std::get_if<SharedBytes>(&v[0]))
                return int64_t(b->size());
            if (const auto *s = std::get_if<SharedText>(&v[0]))
                return int64_t(s->size() * 2);
            return int64_t(std::holds_alternative<DateTimeValue>(v[0]) ? 8 : 4);
        }
        return int64_t(trimRight(toText(v[0])).size());
    });
}

// CHAR, NCHAR.
BoundPtr character(FunctionCall &c)
{
    const std::u16string &n = c.name;
    // The character of a code: 0 to 255 for CHAR, 0 to 65535 for NCHAR; NULL outside.
    need(c, 1, 1);
    const int64_t top = n == u"CHAR" ? 255 : 65535;
    return call(c, textType(1, true), [top](const std::vector<Value> &v) -> Value {
        const std::optional<int64_t> code = isNull(v[0]) ? std::nullopt : toInteger(v[0]);
        if (!code || *code < 0 || *code > top)
            return Value();
        return std::u16string(1, char16_t(*code));
    });
}

// LEFT, RIGHT, SUBSTRING.
BoundPtr substring(FunctionCall &c)
{
    const std::u16string &n = c.name;
    need(c, n == u"SUBSTRING" ? 3 : 2, n == u"SUBSTRING" ? 3 : 2);
    const std::u16string fn = n;
    const ColumnType t = textType(c.args[0]->type.length > 0 ? c.args[0]->type.length : 30, true);
    return call(c, t, [fn](const std::vector<Value> &v) -> Value {
        for (const Value &x : v) {
            if (isNull(x))
                return Value();
        }
        const std::u16string s = toText(v[0]);
        const int64_t a = toInteger(v[1]).value_or(0);
        if (fn == u"LEFT")
            return s.substr(0, static_cast<size_t>(std::clamp<int64_t>(a, 0, static_cast<int64_t>(s.size()))));
        if (fn == u"RIGHT") {
            const size_t k = static_cast<size_t>(std::clamp<int64_t>(a, 0, static_cast<int64_t>(s.size())));
            return s.substr(s.size() - k);
        }
        const int64_t len = toInteger(v[2]).value_or(0);
        int64_t from = a - 1;
        int64_t to = from + len;
        from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(s.size()));
        to = std::clamp<int64_t>(to, from, static_cast<int64_t>(s.size()));
        return s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    });
}

// REPLACE.
BoundPtr replace(FunctionCall &c)
{
    need(c, 3, 3);
    return call(c, textType(4000, true), [](const std::vector<Value> &v) -> Value {
        if (isNull(v[0]) || isNull(v[1]) || isNull(v[2]))
            return Value();
        std::u16string s = toText(v[0]);
        const std::u16string what = toText(v[1]), with = toText(v[2]);
        if (what.empty())
            return s;
        std::u16string out;
        size_t i = 0;
        while (i < s.size()) {
            if (i + what.size() <= s.size() && equalsNoCase(std::u16string_view(s).substr(i, what.size()), what)) {
                out += with;
                i += what.size();
            } else {
                out.push_back(s[i++]);
            }
        }
        return out;
    });
}

// CHARINDEX.
BoundPtr charindex(FunctionCall &c)
{
    need(c, 2, 3);
    return call(c, intType(true), [](const std::vector<Value> &v) -> Value {
        if (isNull(v[0]) || isNull(v[1]))
            return Value();
        const std::u16string what = toText(v[0]), in = toText(v[1]);
        size_t from = v.size() > 2 ? static_cast<size_t>(std::max<int64_t>(1, toInteger(v[2]).value_or(1)) - 1) : 0;
        for (size_t i = from; i + what.size() <= in.size(); ++i) {
            if (equalsNoCase(std::u16string_view(in).substr(i, what.size()), what))
                return int64_t(i + 1);
        }
        return int64_t(0);
    });
}

// ABS.
BoundPtr absolute(FunctionCall &c)
{
    need(c, 1, 1);
    ColumnType t = c.args[0]->type;
    return call(c, t, [](const std::vector<Value> &v) -> Value {
        const auto x = toInteger(v[0]);
        return x ? Value(*x < 0 ? -*x : *x) : Value();
    });
}

// GETDATE, CURRENT_TIMESTAMP.
BoundPtr getDate(FunctionCall &c)
{
    need(c, 0, 0);
    return call(c, ColumnType{ColumnType::DateTime, 0, false}, [](const std::vector<Value> &) -> Value { return DateTimeValue::now(); });
}

// SUSER_SNAME, SUSER_NAME, SYSTEM_USER.
BoundPtr loginName(FunctionCall &c)
{
    QueryEnvironment &env = c.env;
    need(c, 0, 1);
    const std::u16string login = env.loginName();
    return call(c, textType(128, true), [login](const std::vector<Value> &) -> Value { return login; });
}

// USER_NAME, USER, CURRENT_USER, SESSION_USER.
BoundPtr userName(FunctionCall &c)
{
    need(c, 0, 1);
    return call(c, textType(128, true), [](const std::vector<Value> &) -> Value { return std::u16string(u"dbo"); });
}

// HOST_NAME, APP_NAME.
BoundPtr hostOrAppName(FunctionCall &c)
{
    const std::u16string &n = c.name;
    QueryEnvironment &env = c.env;
    need(c, 0, 0);
    const std::u16string value = n == u"HOST_NAME" ? env.hostName() : env.appName();
    return call(c, textType(128, true), [value](const std::vector<Value> &) -> Value { return value; });
}

using Builder = BoundPtr (*)(FunctionCall &);

const std::unordered_map<std::u16string, Builder> &builders()
{
    static const std::unordered_map<std::u16string, Builder> table{
        {u"DB_NAME", dbName},
        {u"DB_ID", dbId},
        {u"OBJECT_ID", objectId},
        {u"COALESCE", coalesce},
        {u"ISNULL", coalesce},
        {u"NULLIF", nullif},
        {u"UPPER", caseAndTrim},
        {u"LOWER", caseAndTrim},
        {u"LTRIM", caseAndTrim},
        {u"RTRIM", caseAndTrim},
        {u"LEN", length},
        {u"DATALENGTH", length},
        {u"CHAR", character},
        {u"NCHAR", character},
        {u"LEFT", substring},
        {u"RIGHT", substring},
        {u"SUBSTRING", substring},
        {u"REPLACE", replace},
        {u"CHARINDEX", charindex},
        {u"ABS", absolute},
        {u"GETDATE", getDate},
        {u"CURRENT_TIMESTAMP", getDate},
        {u"SUSER_SNAME", loginName},
        {u"SUSER_NAME", loginName},
        {u"SYSTEM_USER", loginName},
        {u"USER_NAME", userName},
        {u"USER", userName},
        {u"CURRENT_USER", userName},
        {u"SESSION_USER", userName},
        {u"HOST_NAME", hostOrAppName},
        {u"APP_NAME", hostOrAppName},
    };
    return table;
}

} // namespace

BoundPtr compileBuiltinFunction(FunctionCall &call)
{
    const auto &table = builders();
    const auto found = table.find(call.name);
    return found == table.end() ? nullptr : found->second(call);
}

[[noreturn]] void wrongArgumentCount(const std::u16string &name, size_t wanted)
{
    throw SqlError(msg::error(174, 15, 1,
                              u"The " + name + u" function requires " + numberText(static_cast<int64_t>(wanted))
                                  + u" argument(s)."),
                   SqlError::Batch);
}

} // namespace sim
