#include "ChainEffect.h"

#include "platform/db/DataSet.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace {

QString processNumbers(const std::vector<qint32> &spids)
{
    constexpr size_t kNamed = 5;
    QString text;
    const size_t named = std::min(spids.size(), kNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            text += (i + 1 == named && spids.size() <= kNamed) ? QStringLiteral(" and ") : QStringLiteral(", ");
        text += QStringLiteral("\u2116") + QString::number(spids[i]);
    }
    if (spids.size() > kNamed)
        text += QStringLiteral(" and ") + QString::number(spids.size() - kNamed) + QStringLiteral(" more");
    return text;
}

QString processes(qsizetype n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
}

// The top of the chain a waiting process stands in now: the first process up its blockers that waits
// for nobody listed; a blocker that is not listed stands for itself; in a cycle, its lowest member.
qint32 headOf(qint32 spid, const TWaitGraph &now)
{
    QSet<qint32> seen;
    qint32 at = spid;
    while (true) {
        const qint32 up = now.BlockerOf(at);
        if (up == 0)
            return at;
        if (!now.Listed(up))
            return up;
        if (seen.contains(up)) {
            qint32 lowest = up;
            for (qint32 m = now.BlockerOf(up); m != up; m = now.BlockerOf(m))
                lowest = std::min(lowest, m);
            return lowest;
        }
        seen.insert(at);
        at = up;
    }
}

} // namespace

TWaitGraph TWaitGraph::FromPairs(const std::vector<std::pair<qint32, qint32>> &spidBlocked)
{
    TWaitGraph g;
    g.m_blocker.reserve(qsizetype(spidBlocked.size()));
    for (const auto &[spid, blocked] : spidBlocked) {
        const qint32 blocker = blocked > 0 && blocked != spid ? blocked : 0;
        auto it = g.m_blocker.find(spid);
        if (it == g.m_blocker.end())
            g.m_blocker.insert(spid, blocker);
        else if (*it == 0 && blocker != 0)
            *it = blocker;
        else
            continue;
        if (blocker != 0)
            g.m_children[blocker].push_back(spid);
    }
    return g;
}

TWaitGraph TWaitGraph::Of(db::TDataSet *list)
{
    return FromPairs(SpidBlockedPairs(list));
}

std::vector<qint32> TWaitGraph::WaitersBehind(qint32 spid) const
{
    std::vector<qint32> out;
    QSet<qint32> seen{spid};
    std::vector<qint32> pending{spid};
    // Each process is taken once: the walk ends on any graph, cycles included.
    while (!pending.empty()) {
        const qint32 at = pending.back();
        pending.pop_back();
        const auto children = m_children.constFind(at);
        if (children == m_children.constEnd())
            continue;
        for (qint32 c : *children) {
            if (seen.contains(c))
                continue;
            seen.insert(c);
            out.push_back(c);
            pending.push_back(c);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<qint32, qint32>> SpidBlockedPairs(db::TDataSet *list)
{
    std::vector<std::pair<qint32, qint32>> pairs;
    if (!list || !list->Active())
        return pairs;
    const int spid = list->FindFieldIndex(QStringLiteral("spid"));
    const int blocked = list->FindFieldIndex(QStringLiteral("blocked"));
    if (spid < 0 || blocked < 0)
        return pairs;
    // Kill-all reads the pairs after every pass: the stored numbers themselves where the list keeps
    // them so, a value a row where it does not (or shows only some rows).
    const qint64 *spids = nullptr, *blockers = nullptr;
    const quint8 *spidNulls = nullptr, *blockerNulls = nullptr;
    int rows = 0, rowsToo = 0;
    if (!list->Filtered() && list->WholeNumbers(spid, spids, spidNulls, rows)
        && list->WholeNumbers(blocked, blockers, blockerNulls, rowsToo) && rows == rowsToo) {
        pairs.reserve(size_t(rows));
        for (int i = 0; i < rows; ++i)
            pairs.emplace_back(spidNulls[i] ? 0 : qint32(spids[i]), blockerNulls[i] ? 0 : qint32(blockers[i]));
        return pairs;
    }
    const int count = list->RecordCount();
    pairs.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(list->ValueAt(i, spid).toInt(), list->ValueAt(i, blocked).toInt());
    return pairs;
}

std::vector<qint32> WaitersBehind(const std::vector<std::pair<qint32, qint32>> &pairs, qint32 spid)
{
    // Level by level over plain numbers: a chain a level or two deep (what kill-all kills pass after
    // pass) costs two looks at each row and no table of the whole list.
    constexpr int kLevelsScanned = 4;
    constexpr size_t kWaitersLookedUp = 256; // past this, the whole table is cheaper than the look-ups
    std::vector<qint32> found;
    std::vector<qint32> frontier{spid};
    for (int level = 0; level < kLevelsScanned && !frontier.empty() && found.size() <= kWaitersLookedUp; ++level) {
        std::vector<qint32> next;
        for (const auto &[waiter, blocked] : pairs) {
            if (blocked <= 0 || waiter == blocked || std::find(frontier.begin(), frontier.end(), blocked) == frontier.end())
                continue;
            if (waiter != spid && std::find(found.begin(), found.end(), waiter) == found.end()) {
                found.push_back(waiter);
                next.push_back(waiter);
            }
        }
        frontier = std::move(next);
    }
    if (!frontier.empty() || found.size() > kWaitersLookedUp)
        return TWaitGraph::FromPairs(pairs).WaitersBehind(spid); // deeper or wider: the whole table once
    std::sort(found.begin(), found.end());
    return found;
}

QString ChainEffectText(const std::vector<qint32> &killed, const std::vector<qint32> &formerWaiters, const TWaitGraph &now)
{
    if (formerWaiters.empty() || killed.empty())
        return QString();
    std::map<qint32, int> stillWaiting; // head now -> how many of the former waiters wait behind it
    for (qint32 w : formerWaiters) {
        if (now.BlockerOf(w) != 0)
            ++stillWaiting[headOf(w, now)];
    }
    const qsizetype wentOn = qsizetype(formerWaiters.size()) - [&] {
        qsizetype n = 0;
        for (const auto &[head, count] : stillWaiting)
            n += count;
        return n;
    }();
    const bool one = killed.size() == 1;
    if (stillWaiting.empty())
        return (one ? QStringLiteral("The chain of process ") : QStringLiteral("The chains of processes "))
            + processNumbers(killed) + (one ? QStringLiteral(" is cleared: ") : QStringLiteral(" are cleared: "))
            + processes(wentOn) + QStringLiteral(" went on");
    std::vector<std::pair<qint32, int>> heads(stillWaiting.begin(), stillWaiting.end());
    std::stable_sort(heads.begin(), heads.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QString text;
    for (size_t i = 0; i < heads.size(); ++i) {
        const auto [head, count] = heads[i];
        const bool wasKilled = std::find(killed.begin(), killed.end(), head) != killed.end();
        text += (i == 0 ? QStringLiteral("Process \u2116") : QStringLiteral("; process \u2116")) + QString::number(head)
            + (now.Listed(head) ? QString() : QStringLiteral(" (not listed)"))
            + (wasKilled ? QStringLiteral(" still blocks ") : QStringLiteral(" now blocks ")) + QString::number(count);
        if (i == 0 && wasKilled && killed.size() == 1)
            text += QStringLiteral(" of the processes it blocked");
        else if (i == 0)
            text += QStringLiteral(" of the processes that ") + processNumbers(killed) + QStringLiteral(" blocked");
    }
    if (wentOn > 0)
        text += QStringLiteral("; ") + QString::number(wentOn) + QStringLiteral(" went on");
    return text;
}
