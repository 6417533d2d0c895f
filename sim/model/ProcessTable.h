#pragma once

// The server's processes, each with one row per execution context, in spid order.

#include "sim/model/Process.h"

#include <map>
#include <set>
#include <vector>

namespace sim {

class ProcessTable
{
public:
    static constexpr int kFirstUserSpid = 51;
    static constexpr int kMaxSpid = 32767;

    // Throws std::runtime_error when the spid and ecid are already listed.
    void add(Process p);
    bool contains(int spid) const { return m_processes.count(spid) != 0; }
    // Every context of the process, ecid 0 first; null when it is not listed.
    std::vector<Process> *find(int spid);
    const std::vector<Process> *find(int spid) const;
    void remove(int spid);

    // The lowest spid from 51 up that neither the table nor `reserved` holds; 0 when none is left.
    int freeUserSpid(const std::set<int> &reserved) const;

    // Processes that waited for `spid` go on: their blocked and wait columns are cleared.
    void releaseWaitsOn(int spid);

    const std::map<int, std::vector<Process>> &all() const { return m_processes; }
    size_t rowCount() const { return m_rows; }

private:
    std::map<int, std::vector<Process>> m_processes;
    size_t m_rows = 0;
};

} // namespace sim
