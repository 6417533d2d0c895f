#include "sim/model/ProcessTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim {

void ProcessTable::add(Process p)
{
    auto &contexts = m_processes[p.spid];
    for (const Process &q : contexts) {
        if (q.ecid == p.ecid)
            throw std::runtime_error("spid " + std::to_string(p.spid) + " ecid " + std::to_string(p.ecid) + " is listed twice");
    }
    const auto at = std::upper_bound(contexts.begin(), contexts.end(), p.ecid,
                                     [](int ecid, const Process &q) { return ecid < q.ecid; });
    contexts.insert(at, std::move(p));
    ++m_rows;
}

std::vector<Process> *ProcessTable::find(int spid)
{
    const auto it = m_processes.find(spid);
    return it == m_processes.end() ? nullptr : &it->second;
}

const std::vector<Process> *ProcessTable::find(int spid) const
{
    const auto it = m_processes.find(spid);
    return it == m_processes.end() ? nullptr : &it->second;
}

void ProcessTable::remove(int spid)
{
    const auto it = m_processes.find(spid);
    if (it == m_processes.end())
        return;
    m_rows -= it->second.size();
    m_processes.erase(it);
}

int ProcessTable::freeUserSpid(const std::set<int> &reserved) const
{
    int candidate = kFirstUserSpid;
    for (auto it = m_processes.lower_bound(kFirstUserSpid); it != m_processes.end() && candidate <= kMaxSpid; ++it) {
        while (candidate < it->first && reserved.count(candidate))
            ++candidate;
        if (candidate < it->first)
            return candidate;
        candidate = it->first + 1;
    }
    while (candidate <= kMaxSpid && reserved.count(candidate))
        ++candidate;
    return candidate <= kMaxSpid ? candidate : 0;
}

void ProcessTable::releaseWaitsOn(int spid)
{
    for (auto &[id, contexts] : m_processes) {
        if (id == spid)
            continue;
        for (Process &p : contexts) {
            if (p.blocked != spid || p.origin == Process::Origin::Connection)
                continue;
            p.blocked = 0;
            p.waittype = {0, 0};
            p.waittime = 0;
            p.waitresource = SharedText();
        }
    }
}

} // namespace sim
