#pragma once

// How deep a statement may nest: parentheses, NOT, subqueries, CASE, joins, BEGIN ... END, and the
// trees the parser builds from long chains of operators. Every recursive walk of a statement (the
// parser, the expression compiler, the plans and the evaluator that follow the compiled tree) is
// bounded by this count, never by the size of the thread's stack: a client's statement may cost
// its batch error 191, never the server.

#include "sim/values/ServerMessage.h"

namespace sim {

// A level costs the parser at most a few kilobytes of stack (more under the sanitizers); this many
// fit well within the event loop's thread, and no statement a tool or a person writes nests so deep.
constexpr int MaxNesting = 1000;

// 191, severity 15: the whole batch fails, as a compile error does.
ServerMessage nestedTooDeeply();
[[noreturn]] void throwNestedTooDeeply();

// One level of a recursive walk, counted in the walk's own counter for as long as it lives.
class NestingLevel
{
public:
    explicit NestingLevel(int &depth) : m_depth(depth)
    {
        if (m_depth >= MaxNesting)
            throwNestedTooDeeply();
        ++m_depth;
    }
    ~NestingLevel() { --m_depth; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;

private:
    int &m_depth;
};

} // namespace sim
