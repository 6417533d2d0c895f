#include "sim/model/LockTable.h"

#include <algorithm>

namespace sim {

namespace {

bool isTableLock(int type)
{
    return type >= LockType::ExclusiveTable && type <= LockType::SharedIntent;
}

// The stronger of two table locks of one holder (S + IX makes X here: no SIX in this table).
int combine(int a, int b)
{
    if (a == b)
        return a;
    if (a == LockType::ExclusiveTable || b == LockType::ExclusiveTable)
        return LockType::ExclusiveTable;
    if ((a == LockType::SharedTable && b == LockType::ExclusiveIntent) || (b == LockType::SharedTable && a == LockType::ExclusiveIntent))
        return LockType::ExclusiveTable;
    if (a == LockType::SharedIntent)
        return b;
    return a;
}

bool covers(int held, int wanted)
{
    return combine(held, wanted) == held;
}

} // namespace

bool LockTable::compatible(int held, int wanted)
{
    if (!isTableLock(held) || !isTableLock(wanted))
        return true;
    if (held == LockType::ExclusiveTable || wanted == LockType::ExclusiveTable)
        return false;
    if (held == LockType::SharedIntent || wanted == LockType::SharedIntent)
        return true;
    return held == wanted; // S with S, IX with IX
}

void LockTable::addHeld(const HeldLock &lock)
{
    m_held.push_back(lock);
}

bool LockTable::holds(int spid, int dbid, int32_t objectId, int type) const
{
    for (const HeldLock &h : m_held) {
        if (h.spid == spid && h.dbid == dbid && h.objectId == objectId && isTableLock(h.type) && covers(h.type, type))
            return true;
    }
    return false;
}

std::vector<int> LockTable::blockersOf(int spid, int dbid, int32_t objectId, int type) const
{
    std::vector<int> out;
    auto add = [&](int s) {
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    };
    for (const HeldLock &h : m_held) {
        if (h.spid != spid && h.dbid == dbid && h.objectId == objectId && !compatible(h.type, type))
            add(h.spid);
    }
    for (const LockRequest &r : m_waiting) {
        if (r.spid == spid)
            break;
        if (r.dbid == dbid && r.objectId == objectId && !compatible(r.type, type))
            add(r.spid);
    }
    return out;
}

void LockTable::grant(int spid, int dbid, int32_t objectId, int type, bool statementOnly)
{
    for (HeldLock &h : m_held) {
        if (h.spid == spid && h.dbid == dbid && h.objectId == objectId && isTableLock(h.type) && h.page == 0) {
            h.type = combine(h.type, type);
            h.statementOnly = h.statementOnly && statementOnly;
            return;
        }
    }
    HeldLock h;
    h.spid = spid;
    h.dbid = dbid;
    h.objectId = objectId;
    h.type = type;
    h.statementOnly = statementOnly;
    m_held.push_back(h);
}

void LockTable::enqueue(const LockRequest &request)
{
    dropRequest(request.spid);
    m_waiting.push_back(request);
}

const LockRequest *LockTable::request(int spid) const
{
    for (const LockRequest &r : m_waiting) {
        if (r.spid == spid)
            return &r;
    }
    return nullptr;
}

void LockTable::dropRequest(int spid)
{
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), [&](const LockRequest &r) { return r.spid == spid; }),
                    m_waiting.end());
}

void LockTable::releaseStatementLocks(int spid)
{
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [&](const HeldLock &h) { return h.spid == spid && h.statementOnly; }),
                 m_held.end());
}

void LockTable::releaseAll(int spid)
{
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [&](const HeldLock &h) { return h.spid == spid; }), m_held.end());
    dropRequest(spid);
}

std::vector<int> LockTable::grantWaiting()
{
    std::vector<int> granted;
    bool changed = true;
    while (changed) {
        changed = false;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (blockersOf(it->spid, it->dbid, it->objectId, it->type).empty()) {
                const LockRequest r = *it;
                m_waiting.erase(it);
                grant(r.spid, r.dbid, r.objectId, r.type, r.statementOnly);
                granted.push_back(r.spid);
                changed = true;
                break;
            }
        }
    }
    return granted;
}

bool LockTable::isWaitedFor(const HeldLock &lock) const
{
    for (const LockRequest &r : m_waiting) {
        if (r.spid != lock.spid && r.dbid == lock.dbid && r.objectId == lock.objectId && !compatible(lock.type, r.type))
            return true;
    }
    return false;
}

size_t LockTable::heldBy(int spid) const
{
    return static_cast<size_t>(std::count_if(m_held.begin(), m_held.end(), [&](const HeldLock &h) { return h.spid == spid; }));
}

} // namespace sim
