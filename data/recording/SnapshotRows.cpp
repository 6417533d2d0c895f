#include "SnapshotRows.h"

#include "platform/db/MSQuery.h"

#include <algorithm>
#include <unordered_set>

namespace {

struct TColumns
{
    int spid, ecid, blocked, waittime, dbid, openTran, lastwaittype, waitresource, loginame, hostname, program, dbName,
        cmd, status, lastBatch, loginTime;

    explicit TColumns(const db::TResultSnapshot &s)
    {
        const auto at = [&s](const char *name) { return s.FindColumn(QLatin1String(name)); };
        spid = at("spid"), ecid = at("ecid"), blocked = at("blocked"), waittime = at("waittime"), dbid = at("dbid");
        openTran = at("open_tran"), lastwaittype = at("lastwaittype"), waitresource = at("waitresource");
        loginame = at("loginame"), hostname = at("hostname"), program = at("program_name"), dbName = at("DBName");
        cmd = at("cmd"), status = at("status"), lastBatch = at("last_batch"), loginTime = at("login_time");
    }
};

// Which spids a process was seen with: a bitmap for the server's range of session ids, a set beyond it.
class TSeen
{
public:
    bool Insert(qint64 spid)
    {
        if (spid >= 0 && spid < qint64(m_bits.size())) {
            const bool added = !m_bits[size_t(spid)];
            m_bits[size_t(spid)] = true;
            return added;
        }
        return m_others.insert(spid).second;
    }

private:
    std::vector<bool> m_bits = std::vector<bool>(65536, false);
    std::unordered_set<qint64> m_others;
};

// Status texts are few: counted in place, without a text made per process.
void countStatuses(const db::TResultSnapshot &s, const TColumns &c, TReadingFigures &figures)
{
    TSeen seen;
    std::vector<TStatusCount> counts;
    for (int row = 0; row < s.RowCount(); ++row) {
        if (!seen.Insert(s.Number(row, c.spid)))
            continue;
        ++figures.processes;
        const QStringView status = s.Text(row, c.status);
        auto it = std::find_if(counts.begin(), counts.end(), [status](const TStatusCount &k) { return k.status == status; });
        if (it == counts.end())
            counts.push_back({status.toString(), 1});
        else
            ++it->processes;
    }
    std::sort(counts.begin(), counts.end(), [](const TStatusCount &a, const TStatusCount &b) {
        return a.processes != b.processes ? a.processes > b.processes : a.status < b.status;
    });
    figures.statuses = std::move(counts);
}

TChainRow rowAt(const db::TResultSnapshot &s, const TColumns &c, int row)
{
    TChainRow r;
    r.spid = qint32(s.Number(row, c.spid));
    r.ecid = qint32(s.Number(row, c.ecid));
    r.blocked = qint32(s.Number(row, c.blocked));
    r.waittime = s.Number(row, c.waittime);
    r.dbid = qint32(s.Number(row, c.dbid));
    r.openTran = qint32(s.Number(row, c.openTran));
    r.lastwaittype = s.Text(row, c.lastwaittype).toString();
    r.waitresource = s.Text(row, c.waitresource).toString();
    r.loginame = s.Text(row, c.loginame).toString();
    r.hostname = s.Text(row, c.hostname).toString();
    r.programName = s.Text(row, c.program).toString();
    r.dbName = s.Text(row, c.dbName).toString();
    r.cmd = s.Text(row, c.cmd).toString();
    r.status = s.Text(row, c.status).toString();
    // As the server gave them, without the local zone's look-up: the recording keeps dates and times
    // as written, and compares them so.
    r.lastBatch = s.DateTime(row, c.lastBatch, Qt::UTC);
    r.loginTime = s.DateTime(row, c.loginTime, Qt::UTC);
    return r;
}

} // namespace

std::vector<TChainRow> ChainRowsOfSnapshot(const db::TResultSnapshot &s, TReadingFigures &figures)
{
    figures.processes = 0;
    figures.statuses.clear();
    std::vector<TChainRow> rows;
    const TColumns c(s);
    if (c.spid < 0)
        return rows;
    countStatuses(s, c, figures);
    if (c.blocked < 0)
        return rows;
    // The processes in chains: those that wait and those they wait for.
    std::unordered_set<qint64> inChains;
    for (int row = 0; row < s.RowCount(); ++row) {
        const qint64 blocked = s.Number(row, c.blocked);
        if (blocked == 0)
            continue;
        inChains.insert(s.Number(row, c.spid));
        if (blocked > 0)
            inChains.insert(blocked);
    }
    if (inChains.empty())
        return rows;
    for (int row = 0; row < s.RowCount(); ++row) {
        if (inChains.count(s.Number(row, c.spid)))
            rows.push_back(rowAt(s, c, row));
    }
    return rows;
}
