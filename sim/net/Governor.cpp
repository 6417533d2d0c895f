#include "sim/net/Governor.h"

#include <sys/resource.h>

namespace sim::net {

bool Governor::admitUser()
{
    if (m_users >= m_limits.maxConnections)
        return false;
    ++m_users;
    return true;
}

void Governor::userGone()
{
    if (m_users > 0)
        --m_users;
}

Governor::Verdict Governor::hold(size_t &account, size_t bytes)
{
    if (bytes > account) {
        if (bytes > m_limits.sessionBytes)
            return Verdict::PastSessionCap;
        if (m_total - account + bytes > m_limits.totalBytes)
            return Verdict::PastTotalCap;
    }
    m_total = m_total - account + bytes;
    account = bytes;
    return Verdict::Held;
}

void Governor::release(size_t &account)
{
    m_total -= account;
    account = 0;
}

std::string Governor::describe(Verdict verdict, size_t bytes) const
{
    const std::string wanted = std::to_string(bytes) + " bytes";
    if (verdict == Verdict::PastSessionCap)
        return "would hold " + wanted + ", more than a session may (" + std::to_string(m_limits.sessionBytes) + ")";
    return "would hold " + wanted + " while the sessions hold " + std::to_string(m_total)
        + ", more than all may together (" + std::to_string(m_limits.totalBytes) + ")";
}

std::optional<std::string> Governor::acceptFailed(const std::error_code &error, std::chrono::steady_clock::time_point now)
{
    return m_acceptFailures.note("accept failed: " + error.message()
                                     + "; the connections in hand are served and accepting is retried",
                                 "failures", now);
}

namespace {

size_t valueBytes(const Value &v)
{
    if (auto s = std::get_if<SharedText>(&v))
        return s->bytesShare();
    if (auto b = std::get_if<SharedBytes>(&v))
        return b->bytesShare();
    return 0;
}

} // namespace

size_t heldBytes(const BatchOutcome &outcome)
{
    size_t n = sizeof outcome;
    for (const StatementOutcome &s : outcome.statements) {
        n += sizeof s;
        for (const ServerMessage &m : s.messages)
            n += sizeof m + m.text.size() * sizeof(char16_t);
        if (!s.result)
            continue;
        n += s.result->columns.size() * sizeof(Column);
        for (const auto &row : s.result->rows) {
            n += sizeof row + row.capacity() * sizeof(Value);
            for (const Value &v : row)
                n += valueBytes(v);
        }
    }
    return n;
}

void raiseDescriptorLimit()
{
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= l.rlim_max)
        return;
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
}

} // namespace sim::net
