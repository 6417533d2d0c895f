// A wait for a call on the connection's driver thread, as the connection drives it: each way a wait
// can end, with a work that stands for the driver (it blocks until it is let go, as a call blocks
// until the server answers; the cancel lets it go, or does not, as a server answers a cancel or not).
#include "platform/db/DriverThread.h"
#include "platform/db/ServerWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

// What the work blocks on.
struct TGate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded, so that a failing test cannot hang the suite.
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
};

struct Case
{
    const char *name;
    bool workBlocks;      // the call waits for the server
    bool cancelAnswers;   // the server answers the cancel (the gate opens)
    bool hasCancel;       // a statement (cancel) or a login (none)
    bool userGivesUp;     // Cancel pressed at once
    db::TServerWait::TEnd end;
    int minMs, maxMs;     // how long the wait takes
    int stopAfterMs = -1; // another thread stops the waits this long after the wait begins (StopWaits)
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ServerWaitEnds : public ::testing::TestWithParam<Case>
{
};

TEST_P(ServerWaitEnds, WithinItsBoundsAndTheWorkKeepsItsStateWhenGivenUp)
{
    const Case &c = GetParam();
    auto gate = std::make_shared<TGate>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto cleanedUp = std::make_shared<std::atomic<bool>>(false);
    auto thread = std::make_unique<db::TDriverThread>();
    const bool blocks = c.workBlocks;
    const std::shared_ptr<db::TDriverJob> job = thread->Start([gate, done, blocks] {
        if (blocks)
            gate->Pass();
        *done = true;
    });

    int cancels = 0;
    db::TServerWait::TSettings settings;
    settings.What = QStringLiteral("Waiting for db01");
    settings.BoundMs = 300;
    settings.CancelBoundMs = 300;
    if (c.hasCancel) {
        const bool answers = c.cancelAnswers;
        settings.Cancel = [&cancels, gate, answers] {
            ++cancels;
            if (answers)
                gate->Open();
        };
    }
    const bool stops = c.stopAfterMs >= 0;
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    if (stops)
        settings.Stop = stop;
    db::TServerWait wait(job, settings);
    if (c.userGivesUp)
        wait.GiveUp();
    // As TMSConnection::StopWaits does it: the flag, then a nudge of the waiter inside its block.
    std::thread stopper;
    if (stops) {
        stopper = std::thread([stop, job, after = c.stopAfterMs] {
            // The moment of the stop, inside the waiter's block (its bound is 300 ms): not a wait
            // for anything.
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
            stop->store(true);
            job->Nudge();
        });
    }
    QElapsedTimer clock;
    clock.start();
    db::WaitPlainly(wait);
    const qint64 ms = clock.elapsed();
    if (stopper.joinable())
        stopper.join();

    EXPECT_EQ(wait.End(), c.end);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    EXPECT_EQ(cancels, c.hasCancel && (c.workBlocks || c.userGivesUp) ? 1 : 0) << "one cancel at most";
    EXPECT_EQ(wait.GivenUp(), c.userGivesUp || stops);
    EXPECT_EQ(wait.Stopped(), stops) << "nobody waited for the cancel's answer";

    if (wait.End() == db::TServerWait::weAbandoned) {
        // The work still runs: its thread is retired, with what to give back once the work returns.
        EXPECT_FALSE(*done);
        db::TDriverThread::Retire(std::move(thread), [cleanedUp, done] { *cleanedUp = bool(*done); });
        // Counted until its work returns: a program's end must not run static destructors under it.
        EXPECT_GE(db::TDriverThread::RetiredRunning(), 1);
        // A new thread serves the next call meanwhile.
        db::TDriverThread next;
        EXPECT_TRUE(next.Start([] {})->WaitFor(5000));
        gate->Open(); // the driver returns at last
        // Waited for as the condition it is, within five seconds.
        for (int i = 0; i < 500 && !*cleanedUp; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(*cleanedUp) << "the handles go back after the work, on its thread";
        EXPECT_TRUE(db::TDriverThread::WaitForRetired(5000));
        EXPECT_EQ(db::TDriverThread::RetiredRunning(), 0);
    } else {
        EXPECT_TRUE(*done);
    }
    gate->Open();
}

const Case kCases[] = {
    {"the call ends by itself", false, false, true, false, db::TServerWait::weFinished, 0, 250},
    {"past its bound, cancelled and answered", true, true, true, false, db::TServerWait::weTimedOut, 280, 550},
    {"past its bound, the cancel unanswered", true, false, true, false, db::TServerWait::weAbandoned, 580, 900},
    {"given up, cancelled and answered", true, true, true, true, db::TServerWait::weGivenUp, 0, 250},
    {"given up, the cancel unanswered", true, false, true, true, db::TServerWait::weAbandoned, 280, 550},
    {"a login past its bound", true, false, false, false, db::TServerWait::weAbandoned, 280, 550},
    {"a login given up", true, false, false, true, db::TServerWait::weAbandoned, 0, 250},
    // Stopped from another thread while the call blocks (its server removed, the program ending): free
    // at once, before the bound, without waiting for an answer to the cancel.
    {"a statement stopped, the cancel unanswered", true, false, true, false, db::TServerWait::weAbandoned, 100, 250, 100},
    {"a login stopped", true, false, false, false, db::TServerWait::weAbandoned, 100, 250, 100},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServerWaitEnds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ServerWaitText, SaysWhatItWaitsForHowLongAndOfHowLong)
{
    auto gate = std::make_shared<TGate>();
    db::TDriverThread thread;
    const auto job = thread.Start([gate] { gate->Pass(); });
    db::TServerWait::TSettings settings;
    settings.What = QStringLiteral("Waiting for db01,1433");
    settings.BoundMs = 15000;
    settings.CancelBoundMs = 5000;
    settings.Cancel = [] {};
    db::TServerWait wait(job, settings);
    EXPECT_EQ(wait.Text(), QStringLiteral("Waiting for db01,1433: 0 s of at most 15 s"));
    wait.GiveUp();
    EXPECT_TRUE(wait.Step());
    EXPECT_EQ(wait.Text(), QStringLiteral("Cancelling: 0 s of at most 5 s"));
    EXPECT_LE(wait.NextStepMs(), 1000);
    gate->Open();
    job->WaitFor(5000);
    EXPECT_FALSE(wait.Step());
    EXPECT_EQ(wait.End(), db::TServerWait::weGivenUp);

    EXPECT_EQ(db::WaitedSeconds(640), QStringLiteral("0.6 s"));
    EXPECT_EQ(db::WaitedSeconds(7340), QStringLiteral("7.3 s"));
    EXPECT_EQ(db::WaitedSeconds(29980), QStringLiteral("30 s"));
}

} // namespace
