#include "sim/model/Generator.h"

#include "sim/values/DateTime.h"
#include "sim/text/Text.h"
#include "sim/model/ProcessTable.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace sim {

namespace {

// Spids kept free for real connections however many rows are asked for.
constexpr int kFreeForConnections = 200;

const char16_t *const kHosts[] = {u"WS-ACCT-01", u"WS-ACCT-02", u"APPSRV1", u"APPSRV2", u"REPORTS", u"BUILD-07",
                                  u"LAPTOP-ANNA", u"Бухгалтерия-3", u"СКЛАД", u"東京-端末", u"上海办公室", u"KIOSK-12"};
const char16_t *const kPrograms[] = {u"Microsoft SQL Server Management Studio", u"SQL Query Analyzer", u"OSQL-32",
                                     u"Reports", u"Payroll", u"Inventory Service", u"MS SQLEM", u"SQLAgent - Job Manager",
                                     u"Учёт товаров", u"販売管理", u"Tarnwick", u""};
const char16_t *const kLogins[] = {u"sa", u"webuser", u"reports", u"payroll", u"DOMAIN\\anna", u"inventory", u"Кладовщик"};
const char16_t *const kCommands[] = {u"SELECT", u"UPDATE", u"INSERT", u"DELETE", u"EXECUTE", u"SELECT INTO", u"BACKUP DATABASE"};
const char16_t *const kHeldLastWaits[] = {u"NETWORKIO", u"WRITELOG", u"PAGEIOLATCH_SH", u"MISCELLANEOUS", u"CXPACKET"};

template <size_t N>
const char16_t *pick(std::mt19937 &rng, const char16_t *const (&list)[N])
{
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int64_t between(std::mt19937 &rng, int64_t lo, int64_t hi)
{
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

bool chance(std::mt19937 &rng, double p)
{
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}

// Spids that may be used, lowest first, and how many of them the generation may take.
std::vector<int> freeSpids(const std::set<int> &taken, size_t &usable)
{
    std::vector<int> spids;
    for (int s = ProcessTable::kFirstUserSpid; s <= ProcessTable::kMaxSpid; ++s) {
        if (!taken.count(s))
            spids.push_back(s);
    }
    usable = spids.size() > kFreeForConnections ? spids.size() - kFreeForConnections : 0;
    if (usable == 0)
        throw std::runtime_error("--generate: no spids are left for synthetic processes");
    return spids;
}

// How many contexts each process has: a few parallel queries, and more of them when the rows
// outnumber the spids that are left.
std::vector<int> contextCounts(std::mt19937 &rng, int rows, size_t usable)
{
    std::vector<int> contexts;
    int total = 0;
    while (total < rows) {
        int c = chance(rng, 0.03) ? static_cast<int>(between(rng, 2, 5)) : 1;
        c = std::min(c, rows - total);
        contexts.push_back(c);
        total += c;
    }
    if (usable * 16 < static_cast<size_t>(rows))
        throw std::runtime_error("--generate: too many rows for the spids left");
    while (contexts.size() > usable) {
        int moved = contexts.back();
        contexts.pop_back();
        while (moved > 0) {
            int &target = contexts[static_cast<size_t>(between(rng, 0, static_cast<int64_t>(contexts.size()) - 1))];
            if (target >= 16)
                continue;
            ++target;
            --moved;
        }
    }
    return contexts;
}

// The row of a process's first context (ecid 0): who, from where, since when, doing what.
Process makeProcess(std::mt19937 &rng, int spid, int contexts, DateTimeValue started)
{
    Process p;
    p.origin = Process::Origin::Synthetic;
    p.spid = spid;
    p.hostname = pick(rng, kHosts);
    p.programName = pick(rng, kPrograms);
    p.loginame = pick(rng, kLogins);
    if (p.loginame.str().find(u'\\') != std::u16string::npos) {
        p.ntDomain = u"DOMAIN";
        p.ntUsername = p.loginame.str().substr(p.loginame.str().find(u'\\') + 1);
    }
    p.hostprocess = numberText(between(rng, 200, 9999));
    p.netLibrary = chance(rng, 0.8) ? u"TCP/IP" : u"LPC";
    p.netAddress = numberText(between(rng, 100000000000LL, 999999999999LL)).substr(0, 12);
    p.dbid = chance(rng, 0.01) ? 9 : static_cast<int>(between(rng, 1, 5));
    p.uid = 1;
    p.cpu = between(rng, 0, 250000);
    p.physicalIo = between(rng, 0, 5000000);
    p.memusage = between(rng, 2, 600);
    p.loginTime = addMilliseconds(started, -between(rng, 60, 8 * 3600) * 1000);
    p.lastBatch = addMilliseconds(started, -between(rng, 0, 3600) * 1000);
    p.sid = {static_cast<uint8_t>(between(rng, 1, 255)), static_cast<uint8_t>(between(rng, 0, 255))};
    p.lastwaittype = pick(rng, kHeldLastWaits);
    if (contexts > 1 || chance(rng, 0.08)) {
        p.status = u"runnable";
        p.cmd = pick(rng, kCommands);
        p.kpid = static_cast<int>(between(rng, 1000, 9000));
    } else {
        p.status = u"sleeping";
        p.cmd = u"AWAITING COMMAND";
    }
    if (chance(rng, 0.0015))
        p.blocked = -static_cast<int>(between(rng, 2, 4));
    return p;
}

// Every process with its contexts, on the spids in order with some left unused here and there, as
// on a server where connections came and went. Returns the index of each process's ecid 0 row.
std::vector<size_t> addProcesses(std::mt19937 &rng, const std::vector<int> &contexts, const std::vector<int> &spids,
                                 size_t usable, DateTimeValue started, Scenario &out)
{
    const size_t spare = usable - contexts.size();
    const double gapChance = std::min(0.04, static_cast<double>(spare) / static_cast<double>(contexts.size() + 1));
    size_t gapsLeft = spare;

    std::vector<size_t> firstRowOf;
    size_t next = 0;
    for (const int count : contexts) {
        if (gapsLeft > 0 && chance(rng, gapChance)) {
            ++next;
            --gapsLeft;
        }
        const Process p = makeProcess(rng, spids[next++], count, started);
        firstRowOf.push_back(out.processes.size());
        out.processes.push_back(p);
        for (int e = 1; e < count; ++e) {
            Process c = p;
            c.ecid = e;
            c.kpid = static_cast<int>(between(rng, 1000, 9000));
            c.lastwaittype = u"CXPACKET";
            c.cpu = between(rng, 0, 20000);
            out.processes.push_back(c);
        }
    }
    return firstRowOf;
}

// The processes in the order the lock steps take them: blocking chains first, then idle holders.
struct LockPlan
{
    std::vector<size_t> firstRowOf; // index into out.processes of each process's ecid 0
    std::vector<size_t> order;      // the processes shuffled
    size_t cursor = 0;              // the next process of order to use

    template <typename Change>
    void setRows(Scenario &out, size_t index, Change &&change) const
    {
        const int spid = out.processes[firstRowOf[index]].spid;
        for (size_t r = firstRowOf[index]; r < out.processes.size() && out.processes[r].spid == spid; ++r)
            change(out.processes[r]);
    }
    int spidOf(const Scenario &out, size_t index) const { return out.processes[firstRowOf[index]].spid; }
};

// Blocking chains: a holder with an exclusive table lock and one to three waiters behind it,
// some of them waiting in a row (51 <- 52 <- 53).
void addBlockingChains(std::mt19937 &rng, LockPlan &plan, Scenario &out)
{
    const size_t processes = plan.firstRowOf.size();
    const size_t chains = processes >= 4 ? std::max<size_t>(1, processes / 45) : 0;
    for (size_t c = 0; c < chains && plan.cursor + 2 <= processes; ++c) {
        const size_t head = plan.order[plan.cursor++];
        const int dbid = static_cast<int>(between(rng, 5, 8));
        const int32_t object = static_cast<int32_t>(between(rng, 100000000, 2100000000));
        const int headSpid = plan.spidOf(out, head);
        plan.setRows(out, head, [&](Process &p) {
            p.blocked = 0;
            p.openTran = 1;
        });
        HeldLock lock;
        lock.spid = headSpid;
        lock.dbid = dbid;
        lock.objectId = object;
        lock.type = LockType::ExclusiveTable;
        lock.markedBlocking = true;
        out.locks.push_back(lock);
        int blocker = headSpid;
        const int waiters = static_cast<int>(between(rng, 1, 3));
        const bool inRow = chance(rng, 0.5);
        for (int w = 0; w < waiters && plan.cursor < processes; ++w) {
            const size_t waiter = plan.order[plan.cursor++];
            const int waiterSpid = plan.spidOf(out, waiter);
            const int64_t waited = between(rng, 500, 900000);
            const bool wantsShared = chance(rng, 0.4);
            plan.setRows(out, waiter, [&](Process &p) {
                p.blocked = blocker;
                p.waittype = {0x00, static_cast<uint8_t>(wantsShared ? 0x03 : 0x05)};
                p.lastwaittype = wantsShared ? u"LCK_M_S" : u"LCK_M_X";
                p.waitresource = u"TAB: " + numberText(dbid) + u":" + numberText(object) + u" []";
                p.waittime = waited;
                p.status = u"sleeping";
                p.cmd = wantsShared ? u"SELECT" : u"UPDATE";
                p.openTran = 1;
            });
            if (inRow) {
                // The next waiter waits for this one, which then also holds a lock of its own.
                HeldLock own;
                own.spid = waiterSpid;
                own.dbid = dbid;
                own.objectId = static_cast<int32_t>(between(rng, 100000000, 2100000000));
                own.type = LockType::ExclusiveTable;
                own.markedBlocking = w + 1 < waiters;
                out.locks.push_back(own);
                blocker = waiterSpid;
            }
        }
    }
}

// Processes that hold locks and block nobody: some of those the chains left.
void addIdleHolders(std::mt19937 &rng, LockPlan &plan, Scenario &out)
{
    for (; plan.cursor < plan.firstRowOf.size(); ++plan.cursor) {
        if (!chance(rng, 0.22))
            continue;
        const int spid = plan.spidOf(out, plan.order[plan.cursor]);
        const int count = static_cast<int>(between(rng, 1, 3));
        for (int k = 0; k < count; ++k) {
            HeldLock lock;
            lock.spid = spid;
            lock.dbid = static_cast<int>(between(rng, 1, 5));
            lock.objectId = static_cast<int32_t>(between(rng, 100000000, 2100000000));
            static const int kTypes[] = {LockType::SharedIntent, LockType::ExclusiveIntent, 6, 5, 7, 8};
            lock.type = kTypes[between(rng, 0, 5)];
            lock.page = lock.type >= 5 ? static_cast<int32_t>(between(rng, 1, 90000)) : 0;
            out.locks.push_back(lock);
        }
    }
}

} // namespace

Scenario generateProcesses(int rows, const std::set<int> &taken, DateTimeValue started, unsigned seed)
{
    if (rows < 1 || rows > 32767)
        throw std::runtime_error("--generate takes 1 to 32767 processes");
    std::mt19937 rng(seed);
    Scenario out;

    size_t usable = 0;
    const std::vector<int> spids = freeSpids(taken, usable);
    const std::vector<int> contexts = contextCounts(rng, rows, usable);
    LockPlan plan;
    plan.firstRowOf = addProcesses(rng, contexts, spids, usable, started, out);

    const size_t processes = plan.firstRowOf.size();
    plan.order.resize(processes);
    for (size_t i = 0; i < processes; ++i)
        plan.order[i] = i;
    std::shuffle(plan.order.begin(), plan.order.end(), rng);
    addBlockingChains(rng, plan, out);
    addIdleHolders(rng, plan, out);
    return out;
}

} // namespace sim
