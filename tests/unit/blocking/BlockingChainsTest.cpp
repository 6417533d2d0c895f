// The chains built from one reading: each shape of blocking as a small list of rows, and the tree,
// counts and summary it must give.

#include "data/BlockingChains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct R
{
    qint32 spid;
    qint32 blocked;
    qint64 waittime = 0;
    qint32 ecid = 0;
};

std::vector<TChainRow> rowsOf(const std::vector<R> &rs)
{
    std::vector<TChainRow> out;
    for (const R &r : rs) {
        TChainRow row;
        row.spid = r.spid;
        row.blocked = r.blocked;
        row.waittime = r.waittime;
        row.ecid = r.ecid;
        out.push_back(row);
    }
    return out;
}

// The forest as text: each node "spid" (Cycle "cycle(spid)", Unlisted "?spid", Special "spid!-2"),
// its waiters after a colon, children in brackets.
std::string shape(const TBlockingChains &c, int node)
{
    const TChainNode &n = c.Nodes()[static_cast<size_t>(node)];
    std::string s;
    switch (n.kind) {
    case TChainNode::Cycle: s = "cycle(" + std::to_string(n.spid) + ")"; break;
    case TChainNode::Unlisted: s = "?" + std::to_string(n.spid); break;
    case TChainNode::Special: s = std::to_string(n.spid) + "!" + std::to_string(n.special); break;
    default: s = std::to_string(n.spid);
    }
    if (n.contexts > 1)
        s += "x" + std::to_string(n.contexts);
    s += ":" + std::to_string(n.waiters);
    if (!n.children.empty()) {
        s += "[";
        for (size_t i = 0; i < n.children.size(); ++i) {
            const TChainNode &ch = c.Nodes()[static_cast<size_t>(n.children[i])];
            EXPECT_EQ(ch.parent, node);
            EXPECT_EQ(ch.indexInParent, static_cast<int>(i));
            s += (i ? " " : "") + shape(c, n.children[i]);
        }
        s += "]";
    }
    return s;
}

std::string shape(const TBlockingChains &c)
{
    std::string s;
    for (size_t i = 0; i < c.Roots().size(); ++i) {
        EXPECT_EQ(c.Nodes()[static_cast<size_t>(c.Roots()[i])].parent, -1);
        EXPECT_EQ(c.Nodes()[static_cast<size_t>(c.Roots()[i])].indexInParent, static_cast<int>(i));
        s += (i ? " " : "") + shape(c, c.Roots()[i]);
    }
    return s;
}

struct Case
{
    const char *name;
    std::vector<R> rows;
    const char *forest;
    const char *summary;
};

const Case kCases[] = {
    {"nothing blocked", {{51, 0}, {52, 0}}, "", "No blocking"},
    {"one head, three victims", {{51, 52, 4000}, {52, 0}, {53, 52, 98000}, {54, 52, 1}}, "52:3[51:0 53:0 54:0]",
     "1 chain, 3 processes waiting, longest wait 1 min 38 s"},
    {"a chain counts every depth", {{51, 52, 1000}, {52, 53, 2000}, {53, 0}}, "53:2[52:1[51:0]]",
     "1 chain, 2 processes waiting, longest wait 2 s"},
    {"two chains keep the list's order", {{60, 63}, {63, 0}, {54, 55}, {55, 56}, {56, 0}, {61, 63}},
     "63:2[60:0 61:0] 56:2[55:1[54:0]]", "2 chains, 4 processes waiting, longest wait 0 s"},
    {"a cycle of two with a victim", {{51, 52, 500}, {52, 51, 700}, {53, 51}}, "cycle(51):3[51:2[53:0] 52:2]",
     "1 chain, 3 processes waiting, longest wait 700 ms"},
    {"a cycle of three", {{51, 52}, {52, 53}, {53, 51}}, "cycle(51):3[51:2 52:2 53:2]",
     "1 chain, 3 processes waiting, longest wait 0 s"},
    {"a self-block is no chain", {{66, 66, 350}, {67, 0}}, "", "No blocking"},
    {"a blocker the list does not show", {{51, 99}, {52, 99}, {53, 51}}, "?99:3[51:1[53:0] 52:0]",
     "1 chain, 3 processes waiting, longest wait 0 s"},
    {"negative blocked values are no blockers", {{67, -2}, {68, -4}, {69, -3}, {70, 0}}, "67!-2:0 68!-4:0 69!-3:0",
     "No chains; 3 processes wait on something other than a process (orphaned distributed transaction, deferred "
     "recovery transaction, latch)"},
    {"a chain beside a wait on a latch", {{51, 52, 2000}, {52, 0}, {68, -4}}, "52:1[51:0] 68!-4:0",
     "1 chain, 1 process waiting, longest wait 2 s; 1 process waits on something other than a process (latch)"},
    {"an undocumented negative value", {{70, -9}}, "70!-9:0",
     "No chains; 1 process waits on something other than a process (undocumented blocked value)"},
    {"the chain that causes the most wait comes first", {{51, 52, 1000}, {52, 0}, {60, 61, 9000}, {61, 0}, {62, 61, 1}},
     "61:2[60:0 62:0] 52:1[51:0]", "2 chains, 3 processes waiting, longest wait 9 s"},
    {"a cycle and an unlisted blocker go by their wait too", {{51, 52, 10}, {52, 51, 10}, {53, 99, 5000}, {54, 0}, {55, 54, 20}},
     "?99:1[53:0] 54:1[55:0] cycle(51):2[51:1 52:1]", "3 chains, 4 processes waiting, longest wait 5 s"},
    {"contexts fold into one node", {{66, 0, 0, 0}, {66, 0, 0, 1}, {66, 0, 0, 2}, {51, 66, 1200}}, "66x3:1[51:0]",
     "1 chain, 1 process waiting, longest wait 1 s"},
    {"a context that waits for its own process", {{66, 66, 10, 0}, {66, 52, 20, 1}, {52, 0}}, "52:1[66x2:0]",
     "1 chain, 1 process waiting, longest wait 20 ms"},
};

class ChainShapes : public ::testing::TestWithParam<Case>
{
};

TEST_P(ChainShapes, ForestCountsAndSummary)
{
    const Case &c = GetParam();
    const TBlockingChains chains = TBlockingChains::Build(rowsOf(c.rows));
    EXPECT_EQ(shape(chains), c.forest);
    EXPECT_EQ(chains.Summary().toStdString(), c.summary);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ChainShapes, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(BlockingChains, HeadsAreOnlyTheTopsOfChains)
{
    const TBlockingChains c = TBlockingChains::Build(rowsOf({{51, 52}, {52, 53}, {53, 0}, {60, 61}, {61, 60}, {70, 99}, {80, 0}, {81, 80}}));
    std::vector<qint32> heads;
    for (int h : c.HeadNodes())
        heads.push_back(c.Nodes()[static_cast<size_t>(h)].spid);
    EXPECT_EQ(heads, (std::vector<qint32>{53, 80}));
    EXPECT_EQ(c.NodeOfSpid(52) >= 0, true);
    EXPECT_EQ(c.NodeOfSpid(99), -1); // the unlisted blocker is no process of the list
}

TEST(BlockingChains, OneChainOfEveryPossibleSpidBuildsWithoutRecursion)
{
    // 32,767 processes, each blocked by the next: one head, the deepest waits behind all others.
    std::vector<R> rs;
    for (qint32 s = 1; s <= 32767; ++s)
        rs.push_back({s, s < 32767 ? s + 1 : 0, s});
    const TBlockingChains c = TBlockingChains::Build(rowsOf(rs));
    ASSERT_EQ(c.Roots().size(), 1u);
    const TChainNode &head = c.Nodes()[static_cast<size_t>(c.Roots()[0])];
    EXPECT_EQ(head.spid, 32767);
    EXPECT_EQ(head.waiters, 32766);
    EXPECT_EQ(c.Waiting(), 32766);
    // And the same ring closed into one cycle.
    rs.back().blocked = 1;
    const TBlockingChains ring = TBlockingChains::Build(rowsOf(rs));
    ASSERT_EQ(ring.Roots().size(), 1u);
    EXPECT_EQ(ring.Nodes()[static_cast<size_t>(ring.Roots()[0])].kind, TChainNode::Cycle);
    EXPECT_EQ(ring.Nodes()[static_cast<size_t>(ring.Roots()[0])].children.size(), 32767u);
}

struct F
{
    qint32 spid;
    qint32 blocked;
    qint64 waittime = 0;
    const char *status = "runnable";
    qint32 openTran = 0;
};

TBlockingChains chainsOf(const std::vector<F> &fs)
{
    std::vector<TChainRow> rows;
    for (const F &f : fs) {
        TChainRow r;
        r.spid = f.spid;
        r.blocked = f.blocked;
        r.waittime = f.waittime;
        r.status = QString::fromLatin1(f.status);
        r.openTran = f.openTran;
        rows.push_back(r);
    }
    return TBlockingChains::Build(rows);
}

const TChainNode &node(const TBlockingChains &c, qint32 spid)
{
    const int n = c.NodeOfSpid(spid);
    EXPECT_GE(n, 0) << spid;
    return c.Nodes()[static_cast<size_t>(n < 0 ? 0 : n)];
}

TEST(BlockingChains, EachNodeKnowsItsDepthAndTheWaitBehindIt)
{
    // 10 <- 11 <- 12 <- 13, and 14 under 10 too; 10 sleeps with an open transaction.
    const TBlockingChains c = chainsOf({{10, 0, 0, "sleeping  ", 1}, {11, 10, 4000}, {12, 11, 3000}, {13, 12, 9000},
                                        {14, 10, 500}, {20, 0}});
    EXPECT_EQ(node(c, 10).depth, 0);
    EXPECT_EQ(node(c, 13).depth, 3);
    EXPECT_EQ(node(c, 10).summedWait, 16500);
    EXPECT_EQ(node(c, 10).oldestWait, 9000);
    EXPECT_EQ(node(c, 11).summedWait, 12000);
    EXPECT_EQ(node(c, 11).oldestWait, 9000);
    EXPECT_EQ(node(c, 12).summedWait, 9000);
    EXPECT_EQ(node(c, 13).summedWait, 0);
    EXPECT_EQ(node(c, 13).oldestWait, 0);
    EXPECT_TRUE(node(c, 10).idle);
    EXPECT_EQ(c.NodeOfSpid(20), -1) << "stands in no chain";
    EXPECT_TRUE(c.InChain(c.NodeOfSpid(10)));
    EXPECT_TRUE(c.InChain(c.NodeOfSpid(13)));

    const TChainFigures &f = c.Figures();
    EXPECT_EQ(f.processes, 6);
    EXPECT_EQ(f.blocked, 4);
    EXPECT_EQ(f.heads, 1);
    EXPECT_EQ(f.idleHeads, 1);
    EXPECT_EQ(f.inChains, 5);
    EXPECT_EQ(f.deepestChain, 3);
    EXPECT_EQ(f.longestWait, 9000);
    EXPECT_EQ(f.summedWait, 16500);
    EXPECT_EQ(f.cycles, 0);
    EXPECT_EQ(f.waitingOnOther, 0);
}

TEST(BlockingChains, FiguresOfCyclesUnlistedBlockersAndOtherWaits)
{
    // A cycle 51 -> 52 -> 53 -> 51 with 54 behind 52; 60 blocked by the unlisted 99; 70 runs with
    // an open transaction (no idle head); 80 waits on -2, 81 on -3, 82 on -4, 83 on -4.
    const TBlockingChains c = chainsOf({{51, 53, 100}, {52, 51, 200}, {53, 52, 300}, {54, 52, 1000}, {60, 99, 50},
                                        {70, 0, 0, "runnable", 2}, {71, 70, 5}, {80, -2, 7}, {81, -3}, {82, -4},
                                        {83, -4}});
    const TChainFigures &f = c.Figures();
    EXPECT_EQ(f.blocked, 6);
    EXPECT_EQ(f.heads, 1);
    EXPECT_EQ(f.idleHeads, 0);
    EXPECT_EQ(f.cycles, 1);
    EXPECT_EQ(f.unlisted, 1);
    EXPECT_EQ(f.chains, 3);
    EXPECT_EQ(f.inChains, 7);
    EXPECT_EQ(f.summedWait, 100 + 200 + 300 + 1000 + 50 + 5);
    EXPECT_EQ(f.longestWait, 1000);
    EXPECT_EQ(f.deepestChain, 2) << "54 waits behind a member of the cycle";
    EXPECT_EQ(f.waitingOnOther, 4);
    EXPECT_EQ(f.orphanedDistributed, 1);
    EXPECT_EQ(f.deferredRecovery, 1);
    EXPECT_EQ(f.latch, 2);
    EXPECT_EQ(f.otherNegative, 0);
    // Behind each member stands the whole cycle but itself, with 54.
    EXPECT_EQ(node(c, 51).summedWait, 200 + 300 + 1000);
    EXPECT_EQ(node(c, 52).summedWait, 100 + 300 + 1000);
    EXPECT_EQ(node(c, 51).oldestWait, 1000);
    EXPECT_EQ(node(c, 51).waiters, 3);
    const TChainNode &cycle = c.Nodes()[static_cast<size_t>(c.Roots()[0])];
    EXPECT_EQ(cycle.kind, TChainNode::Cycle) << "the cycle causes the most wait";
    EXPECT_EQ(cycle.summedWait, 1600);
    EXPECT_EQ(cycle.oldestWait, 1000);
    EXPECT_EQ(c.NodeOfSpid(80) >= 0, true) << "a process that waits on another thing has a node";
    EXPECT_FALSE(c.InChain(c.NodeOfSpid(80)));
}

TEST(HumanWaitTime, Units)
{
    const std::pair<qint64, const char *> cases[] = {
        {-5, "0 s"}, {0, "0 s"}, {350, "350 ms"}, {1000, "1 s"}, {59999, "59 s"}, {98000, "1 min 38 s"},
        {252000, "4 min 12 s"}, {3600000, "1 h 0 min"}, {7500000, "2 h 5 min"}, {86400000LL * 3 + 3600000LL * 4, "3 d 4 h"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(HumanWaitTime(ms).toStdString(), text) << ms;
}

TEST(SpecialBlockedText, SaysWhatTheServerMeans)
{
    EXPECT_EQ(SpecialBlockedText(-2).toStdString(), "orphaned distributed transaction (-2)");
    EXPECT_EQ(SpecialBlockedText(-3).toStdString(), "deferred recovery transaction (-3)");
    EXPECT_EQ(SpecialBlockedText(-4).toStdString(), "latch owner unknown (-4)");
    EXPECT_EQ(SpecialBlockedText(-9).toStdString(), "blocked -9");
}

} // namespace
