// The process table holds one copy of each text and byte string that its processes share, and
// lets go of what no process holds any more.

#include "sim/model/ProcessTable.h"
#include "sim/model/ValuePool.h"
#include "sim/text/Text.h"

#include <gtest/gtest.h>

using sim::SharedBytes;
using sim::SharedText;

TEST(ValuePool, EqualValuesBecomeOneAndOnlyEqualOnes)
{
    sim::ValuePool pool;
    SharedText a(u"AWAITING COMMAND"), b(u"AWAITING COMMAND"), c(u"AWAITING COMMANDS"), empty;
    pool.intern(a);
    pool.intern(b);
    pool.intern(c);
    pool.intern(empty);
    EXPECT_EQ(a.data(), b.data()); // one block
    EXPECT_EQ(a.holders(), 3u);    // a, b and the pool
    EXPECT_NE(a.data(), c.data());
    EXPECT_EQ(c, u"AWAITING COMMANDS");
    EXPECT_TRUE(empty.empty());

    // Byte strings by their bytes: a zero inside counts, and a prefix is another value.
    SharedBytes x{0x01, 0x00, 0x05}, y{0x01, 0x00, 0x05}, z{0x01, 0x00};
    pool.intern(x);
    pool.intern(y);
    pool.intern(z);
    EXPECT_EQ(x.data(), y.data());
    EXPECT_NE(x.data(), z.data());
    EXPECT_EQ(z, (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_EQ(pool.size(), 4u);

    // What only the pool holds goes; the rest stays shared.
    c = SharedText();
    z = SharedBytes();
    pool.prune();
    EXPECT_EQ(pool.size(), 2u);
    SharedText again(u"AWAITING COMMAND");
    pool.intern(again);
    EXPECT_EQ(again.data(), a.data());
}

TEST(ValuePool, TheProcessTableSharesItsProcessesTextsAndStaysBoundedAsProcessesComeAndGo)
{
    sim::ProcessTable table;
    auto process = [](int spid, std::u16string host) {
        sim::Process p;
        p.spid = spid;
        p.status = u"sleeping";
        p.cmd = u"AWAITING COMMAND";
        p.hostname = std::move(host);
        p.sid = {0x01};
        return p;
    };
    table.add(process(51, u"WS-1"));
    table.add(process(52, u"WS-2"));
    const sim::Process &first = table.find(51)->front();
    const sim::Process &second = table.find(52)->front();
    EXPECT_EQ(first.status.data(), second.status.data());
    EXPECT_EQ(first.sid.data(), second.sid.data());
    EXPECT_NE(first.hostname.data(), second.hostname.data());
    EXPECT_EQ(second.hostname, u"WS-2");

    // Ten thousand processes that come and go, each with a host of its own: the values of the
    // processes gone are let go of, the pool never holds more than a few hundred.
    for (int i = 0; i < 10000; ++i) {
        const int spid = 100 + i % 50;
        table.remove(spid);
        table.add(process(spid, u"HOST-" + sim::toUtf16(std::to_string(i))));
        ASSERT_LE(table.pooledValues(), 256u);
    }
    EXPECT_EQ(table.rowCount(), 52u);
    const sim::Process &last = table.find(100 + 9999 % 50)->front();
    EXPECT_EQ(last.status.holders(), 53u); // every listed process and the pool
    EXPECT_EQ(last.hostname.holders(), 2u);
}
