// Transactions as a driver sees them: the ENVCHANGEs of BEGIN, COMMIT and ROLLBACK with their
// descriptors (from batches and from transaction manager requests), nesting, the commit that
// begins the next one, and the locks that go with the end of each.

#include "EngineFixture.h"

using namespace simtest;
using sim::EnvChange;
using sim::TransactionRequest;

namespace {

std::vector<EnvChange> transactionChanges(const sim::BatchOutcome &o)
{
    std::vector<EnvChange> out;
    for (const auto &s : o.statements)
        for (const auto &e : s.envChanges)
            if (e.isTransaction())
                out.push_back(e);
    return out;
}

sim::BatchOutcome request(EngineHarness &h, int32_t spid, TransactionRequest r)
{
    std::optional<sim::BatchOutcome> got;
    h.engine().executeTransaction(spid, r, [&got](sim::BatchOutcome o) { got = std::move(o); });
    h.pump();
    EXPECT_TRUE(got.has_value());
    return got ? std::move(*got) : sim::BatchOutcome{};
}

TransactionRequest kind(uint16_t k, bool beginAfter = false)
{
    TransactionRequest r;
    r.kind = k;
    r.beginAfter = beginAfter;
    return r;
}

} // namespace

TEST(Transactions, BatchesHandOutAndTakeBackTheDescriptor)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const auto begun = transactionChanges(h.run(me, u"begin tran\nbegin tran"));
    ASSERT_EQ(begun.size(), 1u); // the nested BEGIN counts, it hands out nothing
    EXPECT_EQ(begun[0].type, EnvChange::BeginTransaction);
    ASSERT_EQ(begun[0].newBytes.size(), 8u);
    EXPECT_TRUE(begun[0].oldBytes.empty());
    EXPECT_TRUE(transactionChanges(h.run(me, u"commit")).empty()); // the inner one
    const auto committed = transactionChanges(h.run(me, u"commit"));
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].type, EnvChange::CommitTransaction);
    EXPECT_EQ(committed[0].oldBytes, begun[0].newBytes);
    EXPECT_TRUE(committed[0].newBytes.empty());

    const auto again = transactionChanges(h.run(me, u"begin tran\nrollback"));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0].newBytes, begun[0].newBytes); // a new transaction, a new descriptor
    EXPECT_EQ(again[1].type, EnvChange::RollbackTransaction);
    EXPECT_EQ(again[1].oldBytes, again[0].newBytes);

    // XACT_ABORT's rollback and IMPLICIT_TRANSACTIONS' begin say so too.
    const auto aborted = transactionChanges(h.run(me, u"set xact_abort on begin tran select 1/0"));
    ASSERT_EQ(aborted.size(), 2u);
    EXPECT_EQ(aborted[1].type, EnvChange::RollbackTransaction);
    h.run(me, u"set xact_abort off set implicit_transactions on");
    const auto implicit = transactionChanges(h.run(me, u"select * from pubs..authors"));
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].type, EnvChange::BeginTransaction);
}

TEST(Transactions, ManagerRequestsBeginCommitAndRollBack)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const int32_t other = h.connect();
    TransactionRequest begin = kind(TransactionRequest::Begin);
    begin.isolation = 4; // serializable, for the session from now on
    auto changes = transactionChanges(request(h, me, begin));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(intAt(h.query(me, u"select @@trancount as n"), 0, "n"), 1);
    h.run(me, u"update pubs..authors set contract = 1");

    // COMMIT that begins the next: the commit's descriptor, then a new one.
    const auto committed = transactionChanges(request(h, me, kind(TransactionRequest::Commit, true)));
    ASSERT_EQ(committed.size(), 2u);
    EXPECT_EQ(committed[0].type, EnvChange::CommitTransaction);
    EXPECT_EQ(committed[0].oldBytes, changes[0].newBytes);
    EXPECT_EQ(committed[1].type, EnvChange::BeginTransaction);
    // The commit let the lock go: another session's update goes through at once.
    EXPECT_EQ(firstError(h.run(other, u"set lock_timeout 0 update pubs..authors set contract = 1")), nullptr);

    const auto rolled = transactionChanges(request(h, me, kind(TransactionRequest::Rollback)));
    ASSERT_EQ(rolled.size(), 1u);
    EXPECT_EQ(rolled[0].type, EnvChange::RollbackTransaction);
    EXPECT_EQ(intAt(h.query(me, u"select @@trancount as n"), 0, "n"), 0);

    struct Refusal
    {
        const char *name;
        TransactionRequest request;
        int32_t number;
    };
    const Refusal refusals[] = {
        {"commit without a transaction", kind(TransactionRequest::Commit), 3902},
        {"rollback without a transaction", kind(TransactionRequest::Rollback), 3903},
        {"savepoint without a transaction", kind(TransactionRequest::Save), 628},
        {"the coordinator's address", kind(TransactionRequest::GetDtcAddress), 8501},
        {"a distributed transaction", kind(TransactionRequest::Propagate), 8501},
        {"a request type the protocol has not", kind(3), 4002},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const sim::BatchOutcome o = request(h, me, r.request);
        ASSERT_NE(firstError(o), nullptr);
        EXPECT_EQ(firstError(o)->number, r.number);
    }
}

TEST(Transactions, ADriversCommitInABatchEndsTheTransactionAndItsLock)
{
    EngineHarness h;
    const int32_t driver = h.connect();
    const int32_t other = h.connect();
    h.run(driver, u"BEGIN TRANSACTION");
    h.run(driver, u"update pubs..authors set contract = 0 where au_id = '172-32-1176'");
    const sim::BatchOutcome o = h.run(driver, u"IF @@TRANCOUNT > 0 COMMIT");
    EXPECT_EQ(firstError(o), nullptr);
    EXPECT_EQ(transactionChanges(o).size(), 1u);
    EXPECT_EQ(firstError(h.run(other, u"set lock_timeout 0 update pubs..authors set contract = 1 where au_id = '172-32-1176'")), nullptr);
}
