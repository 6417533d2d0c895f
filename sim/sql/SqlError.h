#pragma once

#include "sim/values/ServerMessage.h"

#include <exception>
#include <vector>

namespace sim {

// A server error raised while a statement is compiled or run. Errors that the real server
// meets while it compiles or binds a statement end the whole batch; the others end the statement.
class SqlError : public std::exception
{
public:
    enum Scope { Statement, Batch };
    SqlError(ServerMessage message, Scope scope = Statement) : m_message(std::move(message)), m_scope(scope) {}
    // Some failures come as several errors; the earlier ones are sent first.
    SqlError(std::vector<ServerMessage> earlier, ServerMessage message, Scope scope = Statement)
        : m_earlier(std::move(earlier)), m_message(std::move(message)), m_scope(scope)
    {
    }
    const char *what() const noexcept override { return "server error"; }
    const ServerMessage &message() const { return m_message; }
    ServerMessage &message() { return m_message; }
    bool abortsBatch() const { return m_scope == Batch; }
    const std::vector<ServerMessage> &earlier() const { return m_earlier; }

private:
    std::vector<ServerMessage> m_earlier;
    ServerMessage m_message;
    Scope m_scope;
};

} // namespace sim
