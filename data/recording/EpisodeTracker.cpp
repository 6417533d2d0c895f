#include "EpisodeTracker.h"

#include <algorithm>

namespace {

// Ended episodes kept for statements and rollbacks that come after their end.
constexpr size_t kEndedKept = 64;

bool sameSession(const TEpisodeRecord &e, THeadFigures::Kind kind, qint32 spid, const QDateTime &loginTime)
{
    return e.kind == kind && e.spid == spid && SameServerTime(e.loginTime, loginTime);
}

// A session by its spid and login time; a side that does not know the login time matches on the spid.
bool sameSession(const TEpisodeRecord &e, qint32 spid, const QDateTime &loginTime)
{
    if (e.spid != spid)
        return false;
    return !loginTime.isValid() || !e.loginTime.isValid() || SameServerTime(e.loginTime, loginTime);
}

unsigned sourceBit(TReadingSource source)
{
    return 1u << unsigned(source);
}

qint64 lostAfter(int intervalMs)
{
    return std::max<qint64>(TEpisodeTracker::kLostAfterMs, qint64(intervalMs) * 10);
}

} // namespace

TEpisodeRecord *TEpisodeTracker::Find(quint64 serial)
{
    const auto open = m_open.find(serial);
    if (open != m_open.end())
        return &open->second.record;
    for (auto &[s, record] : m_ended) {
        if (s == serial)
            return &record;
    }
    return nullptr;
}

TEpisodeRecord *TEpisodeTracker::FindSession(qint64 server, qint32 spid, const QDateTime &loginTime, bool openOnly)
{
    for (auto &[serial, open] : m_open) {
        if (open.record.server == server && sameSession(open.record, spid, loginTime))
            return &open.record;
    }
    if (openOnly)
        return nullptr;
    for (auto it = m_ended.rbegin(); it != m_ended.rend(); ++it) {
        if (it->second.server == server && sameSession(it->second, spid, loginTime))
            return &it->second;
    }
    return nullptr;
}

void TEpisodeTracker::End(std::map<quint64, TOpen>::iterator it, qint64 endMs, TEpisodeRecord::Ending ending, TStep &step)
{
    TEpisodeRecord &r = it->second.record;
    r.endMs = std::max(endMs, r.startMs);
    r.ending = r.killMs > 0 && ending == TEpisodeRecord::ByItself ? TEpisodeRecord::Killed : ending;
    m_ended.emplace_back(it->first, std::move(r));
    step.changed.push_back(&m_ended.back().second);
    m_open.erase(it);
}

void TEpisodeTracker::Continue(TOpen &open, const THeadFigures &head, qint64 timeMs, qint64 dt, TStep &step)
{
    TEpisodeRecord &r = open.record;
    r.blockedMs += qint64(open.lastWaiting) * dt;
    r.intervalMs = std::max(r.intervalMs, dt);
    r.mostWaiting = std::max(r.mostWaiting, head.waiting);
    r.longestWaitMs = std::max(r.longestWaitMs, head.longestWaitMs);
    r.lastSeenMs = timeMs;
    open.lastWaiting = head.waiting;
    if (timeMs - open.lastWrittenMs >= kWriteEveryMs) {
        open.lastWrittenMs = timeMs;
        step.changed.push_back(&r);
    }
}

void TEpisodeTracker::Begin(qint64 server, qint64 run, qint64 timeMs, qint64 dt, const THeadFigures &head, bool statements,
                            TStep &step)
{
    TOpen open;
    open.statementUnasked = !statements && head.kind != THeadFigures::Unlisted;
    TEpisodeRecord &r = open.record;
    r.run = run;
    r.server = server;
    r.kind = head.kind;
    r.spid = head.spid;
    r.loginTime = head.loginTime;
    r.login = head.login;
    r.host = head.host;
    r.program = head.program;
    r.database = head.database;
    r.startMs = r.lastSeenMs = timeMs;
    r.mostWaiting = head.waiting;
    r.longestWaitMs = head.longestWaitMs;
    r.intervalMs = dt;
    open.lastWrittenMs = timeMs;
    open.lastWaiting = head.waiting;
    const auto added = m_open.emplace(m_nextSerial++, std::move(open)).first;
    step.changed.push_back(&added->second.record);
}

TEpisodeTracker::TStep TEpisodeTracker::Read(qint64 server, qint64 run, qint64 timeMs, const TReading &reading,
                                             bool statements, const TListed &listed)
{
    while (m_ended.size() > kEndedKept)
        m_ended.pop_front();
    TStep step;
    qint64 dt = reading.intervalMs;
    if (const auto known = m_servers.find(server); known != m_servers.end()) {
        dt = std::max<qint64>(0, timeMs - known->second.lastReadingMs);
        // Nothing is known of the time between: what was open ended then, unseen.
        if (dt > lostAfter(std::max(known->second.intervalMs, reading.intervalMs))) {
            step = Lost(server);
            dt = reading.intervalMs;
        }
    }
    TServerState &state = m_servers[server];
    state.lastReadingMs = timeMs;
    state.intervalMs = reading.intervalMs;
    state.sources |= sourceBit(reading.source);

    std::vector<char> matched(reading.heads.size(), 0);
    std::vector<quint64> continued; // begun unasked, still heads: their statement may be asked now
    for (auto it = m_open.begin(); it != m_open.end();) {
        TOpen &open = it->second;
        if (open.record.server != server) {
            ++it;
            continue;
        }
        const auto head = std::find_if(reading.heads.begin(), reading.heads.end(), [&](const THeadFigures &h) {
            return sameSession(open.record, h.kind, h.spid, h.loginTime);
        });
        if (head != reading.heads.end()) {
            matched[size_t(head - reading.heads.begin())] = 1;
            Continue(open, *head, timeMs, dt, step);
            if (statements && open.statementUnasked)
                continued.push_back(it->first);
            ++it;
            continue;
        }
        open.record.blockedMs += qint64(open.lastWaiting) * dt;
        open.record.intervalMs = std::max(open.record.intervalMs, dt);
        const quint64 serial = it->first;
        const TEpisodeRecord r = open.record;
        End(it++, timeMs, TEpisodeRecord::ByItself, step);
        if (statements && r.kind != THeadFigures::Unlisted && listed && listed(r.spid, r.loginTime))
            step.wanted.push_back({serial, reading.server, r.spid, r.loginTime, false});
    }

    std::vector<size_t> fresh;
    for (size_t i = 0; i < reading.heads.size(); ++i) {
        if (!matched[i])
            fresh.push_back(i);
    }
    // The heads that hold up the most are asked for first.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](size_t a, size_t b) { return reading.heads[a].waiting > reading.heads[b].waiting; });
    for (size_t k = 0; k < fresh.size(); ++k) {
        const THeadFigures &head = reading.heads[fresh[k]];
        Begin(server, run, timeMs, dt, head, statements, step);
        if (statements && head.kind != THeadFigures::Unlisted && int(k) < kStatementsPerReading)
            step.wanted.push_back({m_nextSerial - 1, reading.server, head.spid, head.loginTime, true});
    }
    AskLate(reading, std::move(continued), step);
    return step;
}

// Episodes that the Servers page's readings began have no statement: the window's first reading of
// them asks, within the same bound a reading has, the heads that hold up most first.
void TEpisodeTracker::AskLate(const TReading &reading, std::vector<quint64> continued, TStep &step)
{
    int room = kStatementsPerReading - int(std::count_if(step.wanted.begin(), step.wanted.end(),
                                                         [](const TStatementRequest &r) { return r.atStart; }));
    std::stable_sort(continued.begin(), continued.end(),
                     [this](quint64 a, quint64 b) { return m_open.at(a).lastWaiting > m_open.at(b).lastWaiting; });
    for (const quint64 serial : continued) {
        if (room-- <= 0)
            return;
        TOpen &open = m_open.at(serial);
        open.statementUnasked = false;
        step.wanted.push_back({serial, reading.server, open.record.spid, open.record.loginTime, true});
    }
}

TEpisodeTracker::TStep TEpisodeTracker::Lost(qint64 server)
{
    TStep step;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (it->second.record.server != server) {
            ++it;
            continue;
        }
        const qint64 lastSeen = it->second.record.lastSeenMs;
        End(it++, lastSeen, TEpisodeRecord::Unknown, step);
    }
    m_servers.erase(server);
    return step;
}

TEpisodeTracker::TStep TEpisodeTracker::Lost(qint64 server, TReadingSource source)
{
    if (const auto known = m_servers.find(server); known != m_servers.end()) {
        known->second.sources &= ~sourceBit(source);
        if (known->second.sources != 0)
            return {};
    }
    return Lost(server);
}

TEpisodeTracker::TStep TEpisodeTracker::LostAll()
{
    TStep step;
    while (!m_open.empty()) {
        const qint64 lastSeen = m_open.begin()->second.record.lastSeenMs;
        End(m_open.begin(), lastSeen, TEpisodeRecord::Unknown, step);
    }
    m_servers.clear();
    return step;
}

TEpisodeRecord *TEpisodeTracker::Killed(qint64 server, qint32 spid, const QDateTime &loginTime, qint64 timeMs,
                                        const QString &history)
{
    TEpisodeRecord *r = FindSession(server, spid, loginTime, true);
    if (!r)
        return nullptr;
    r->killMs = timeMs;
    r->killHistory = history;
    return r;
}

TEpisodeRecord *TEpisodeTracker::RolledBack(qint64 server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                                            qint64 aliveAfterMs)
{
    TEpisodeRecord *r = FindSession(server, spid, loginTime, false);
    if (!r || r->killMs == 0)
        return nullptr;
    r->rolledBackMs = rolledBackMs;
    r->rolledBackAliveMs = aliveAfterMs;
    return r;
}

TEpisodeRecord *TEpisodeTracker::Statement(quint64 episode, bool atStart, const QString &text)
{
    TEpisodeRecord *r = Find(episode);
    if (!r)
        return nullptr;
    (atStart ? r->statementAtStart : r->statementAtEnd) = text;
    return r;
}

void TEpisodeTracker::Forget()
{
    m_open.clear();
    m_ended.clear();
    m_servers.clear();
}
