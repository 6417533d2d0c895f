// The watcher's lean reading of the process list against the grid's full one, on both generations and
// on lists of every shape: the same chains, the same figures, from a fraction of the bytes.
#include "ProcessFixture.h"

#include "data/BlockingChains.h"
#include "data/ChainRows.h"
#include "data/LeanProcessList.h"
#include "platform/db/MSError.h"

#include <set>

namespace processtest {
namespace {

struct LeanCase
{
    const char *name;
    QStringList simArgs;
    const char *ownScenario = nullptr; // a scenario of the case's own, instead of simArgs
};

// A cycle, a blocker that the list does not show, a chain through a process in three contexts.
const char kCyclesAndStrangers[] = R"({"processes": [
    {"spid": 51, "blocked": 52, "waittime": 5000}, {"spid": 52, "blocked": 51, "waittime": 7000},
    {"spid": 53, "blocked": 99, "waittime": 3000},
    {"spid": 54, "blocked": 0, "open_tran": 1, "contexts": [{"ecid": 1}, {"ecid": 2, "blocked": 56, "waittime": 900}]},
    {"spid": 55, "blocked": 54, "waittime": 1200}, {"spid": 56, "status": "runnable"}]})";

void PrintTo(const LeanCase &c, std::ostream *os)
{
    *os << c.name;
}

QStringList scenario(const char *file, const char *profile)
{
    return {QStringLiteral("--scenario"), testsupport::SimServer::scenario(QLatin1String(file)), QStringLiteral("--profile"),
            QLatin1String(profile)};
}

// The chains as the page shows them: from the top down, each node with what it stands for, its
// blocker and what waits behind it, independent of where its rows were in the input.
void describe(const TBlockingChains &chains, int node, std::string &out)
{
    const auto &nodes = chains.Nodes();
    const TChainNode &n = nodes[static_cast<size_t>(node)];
    const qint32 parent = n.parent >= 0 ? nodes[static_cast<size_t>(n.parent)].spid : 0;
    out += std::to_string(int(n.kind)) + ':' + std::to_string(n.spid) + '<' + std::to_string(parent) + " c"
        + std::to_string(n.contexts) + " w" + std::to_string(n.waiters) + " t" + std::to_string(n.waittime)
        + (n.inCycle ? " cycle" : "") + (n.waitsForItself ? " self" : "") + '\n';
    for (int child : n.children)
        describe(chains, child, out);
}

std::string describe(const TBlockingChains &chains)
{
    std::string out;
    for (int root : chains.Roots())
        describe(chains, root, out);
    return out;
}

// The processes that stand in the chains and are listed.
std::set<qint32> listedInChains(const TBlockingChains &chains)
{
    std::set<qint32> out;
    std::vector<int> todo(chains.Roots().begin(), chains.Roots().end());
    while (!todo.empty()) {
        const TChainNode &n = chains.Nodes()[static_cast<size_t>(todo.back())];
        todo.pop_back();
        if (n.row >= 0)
            out.insert(n.spid);
        todo.insert(todo.end(), n.children.begin(), n.children.end());
    }
    return out;
}

class LeanReading : public ProcessFixture, public ::testing::WithParamInterface<LeanCase>
{
};

TEST_P(LeanReading, GivesTheChainsAndFiguresOfTheFullReading)
{
    if (GetParam().ownScenario)
        startOwnScenario(GetParam().ownScenario);
    else
        start(GetParam().simArgs);
    dm->RequeryQuery(q);
    const std::vector<TChainRow> fullRows = ChainRowsOf(q);
    const TBlockingChains full = TBlockingChains::Build(fullRows);

    const TLeanReading lean = ReadLeanProcessList(*dm->MainConnection);
    const TBlockingChains fromLean = TBlockingChains::Build(lean.ChainRows);

    // A case without chains would prove nothing but that.
    EXPECT_EQ(full.Roots().empty(), std::string(GetParam().name) == "NoBlocking") << describe(full);
    EXPECT_EQ(describe(fromLean), describe(full));
    EXPECT_EQ(fromLean.Chains(), full.Chains());
    EXPECT_EQ(fromLean.Waiting(), full.Waiting());
    EXPECT_EQ(fromLean.LongestWait(), full.LongestWait());
    EXPECT_EQ(fromLean.Summary(), full.Summary());
    // Every figure but the count of processes, which the lean reading gives apart.
    const TChainFigures &a = fromLean.Figures(), &b = full.Figures();
    const auto figures = [](const TChainFigures &f) {
        return std::vector<qint64>{f.blocked, f.heads, f.idleHeads, f.cycles, f.unlisted, f.chains, f.inChains,
                                   f.deepestChain, f.longestWait, f.summedWait, f.waitingOnOther,
                                   f.orphanedDistributed, f.deferredRecovery, f.latch, f.otherNegative};
    };
    EXPECT_EQ(figures(a), figures(b));
    EXPECT_EQ(lean.Processes, b.processes);

    // Every process is counted once, by its status; the text comes trimmed.
    std::set<qint32> spids;
    for (const TChainRow &r : fullRows)
        spids.insert(r.spid);
    EXPECT_EQ(lean.Processes, int(spids.size()));
    int sum = 0;
    for (const auto &[status, count] : lean.Statuses) {
        EXPECT_EQ(status, status.trimmed());
        EXPECT_FALSE(status.isEmpty());
        sum += count;
    }
    EXPECT_EQ(sum, lean.Processes);
    for (const TChainRow &r : lean.ChainRows) {
        EXPECT_EQ(r.loginame, r.loginame.trimmed()) << r.spid;
        EXPECT_EQ(r.cmd, r.cmd.trimmed()) << r.spid;
    }
    // The rows of the processes in chains and no others.
    const std::set<qint32> inChains = listedInChains(full);
    std::set<qint32> leanSpids;
    for (const TChainRow &r : lean.ChainRows)
        leanSpids.insert(r.spid);
    EXPECT_EQ(leanSpids, inChains);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LeanReading,
    ::testing::Values(LeanCase{"DemoOld", scenario("demo.json", "sql2000")},
                      LeanCase{"DemoLater", scenario("demo.json", "sql2019")},
                      LeanCase{"ChainOld", scenario("chain.json", "sql2000")},
                      LeanCase{"ChainLater", scenario("chain.json", "sql2019")},
                      LeanCase{"NoBlocking", scenario("empty.json", "sql2000")},
                      LeanCase{"CyclesAndStrangers", {}, kCyclesAndStrangers},
                      LeanCase{"GeneratedOld", {QStringLiteral("--generate"), QStringLiteral("3000"), QStringLiteral("--profile"), QStringLiteral("sql2000")}},
                      LeanCase{"GeneratedLater", {QStringLiteral("--generate"), QStringLiteral("3000"), QStringLiteral("--profile"), QStringLiteral("sql2019")}}),
    [](const ::testing::TestParamInfo<LeanCase> &info) { return std::string(info.param.name); });

class WatchingSession : public ProcessFixture
{
};

TEST_F(WatchingSession, GivesWayInADeadlockWaitsForNoLockAndLearnsTheServer)
{
    startScenario(QStringLiteral("chain.json"), {QStringLiteral("--profile"), QStringLiteral("sql2019")});
    const int before = batchCount();
    const TWatchedServer server = PrepareWatchingSession(*dm->MainConnection, 1000);
    EXPECT_EQ(server.MajorVersion, 15);
    EXPECT_TRUE(server.VersionText.startsWith(QLatin1String("Microsoft SQL Server 2019"))) << server.VersionText.toStdString();
    EXPECT_FALSE(server.ServerName.isEmpty());
    const QStringList sent = batchesSince(before);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.front(), QStringLiteral("set deadlock_priority low set lock_timeout 1000"));
    QVariant timeout;
    dm->ExecScalar(QStringLiteral("select @@lock_timeout"), timeout);
    EXPECT_EQ(timeout.toInt(), 1000);

    // A reading reads the process table and nothing else: no lock table, no lock view.
    const int beforeReading = batchCount();
    ReadLeanProcessList(*dm->MainConnection);
    const QStringList reading = batchesSince(beforeReading);
    ASSERT_EQ(reading.size(), 2);
    EXPECT_EQ(reading[0], LeanStatusStatement());
    EXPECT_EQ(reading[1], LeanChainStatement());
    for (const QString &b : reading)
        EXPECT_FALSE(b.contains(QLatin1String("locks"))) << b.toStdString();
}

TEST_F(WatchingSession, ALoginWithoutTheRightToSeeOtherSessionsIsRefusedInTheServersWords)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("monitor.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"logins": [{"name": "monitor", "password": "watch", "viewServerState": false}]})");
    f.close();
    start({QStringLiteral("--scenario"), file, QStringLiteral("--profile"), QStringLiteral("sql2019")}, false);
    db::TMSConnection *conn = dm->MainConnection;
    conn->SetUsername(QStringLiteral("monitor"));
    conn->SetPassword(QStringLiteral("watch"));
    conn->Open();
    ASSERT_TRUE(conn->Connected());
    try {
        PrepareWatchingSession(*conn, 1000);
        ADD_FAILURE() << "no refusal";
    } catch (const db::EMSError &e) {
        std::set<int> numbers;
        for (const db::TMSErrorRecord &r : e.Records())
            numbers.insert(r.NativeError);
        EXPECT_EQ(numbers.count(300), 1u);
    }
    // The connection stays usable: the refusal is the server's answer, not a broken link.
    EXPECT_TRUE(conn->Connected());
}

} // namespace
} // namespace processtest
