#include "tests/support/TestApp.h"

#include "platform/vcl/Thread.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class StepThread : public vcl::TThread
{
public:
    StepThread(bool suspended, std::vector<int> *log, int id, bool fail = false)
        : vcl::TThread(suspended), m_log(log), m_id(id), m_fail(fail)
    {
        SetFreeOnTerminate(true);
        SetPriority(tpLower);
        ++alive;
    }
    ~StepThread() override { --alive; }

    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> afterStep{0};
    static inline std::atomic<bool> sawMainThread{true};

protected:
    void Execute() override
    {
        Synchronize([this] {
            if (QThread::currentThread() != qApp->thread())
                sawMainThread = false;
            m_log->push_back(m_id);
            if (m_fail)
                throw std::runtime_error("step failed");
        });
        ++afterStep;
    }

private:
    std::vector<int> *m_log;
    int m_id;
    bool m_fail;
};

// Runs the event loop until done() holds, at most timeoutMs.
template<typename F>
bool spinUntil(F done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Threads that free themselves do it through deferred deletion, which only an event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

TEST(Thread, StepsRunInTheMainThreadAndThreadsFreeThemselves)
{
    testApp();
    std::vector<int> log;
    const int n = 200;
    for (int i = 0; i < n; ++i)
        vcl::TThread::Create<StepThread>(false, &log, i);
    ASSERT_TRUE(spinUntil([&] { return StepThread::alive == 0; }));
    EXPECT_EQ(static_cast<int>(log.size()), n);
    EXPECT_TRUE(StepThread::sawMainThread);
    EXPECT_EQ(vcl::TThread::RunningCount(), 0);
}

TEST(Thread, NothingRunsUntilTheMainThreadProcessesEvents)
{
    testApp();
    std::vector<int> log;
    vcl::TThread::Create<StepThread>(false, &log, 1);
    QThread::msleep(50);
    EXPECT_TRUE(log.empty()) << "the step waits for the main thread";
    ASSERT_TRUE(spinUntil([&] { return StepThread::alive == 0; }));
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(Thread, StepsRunInsideANestedModalLoop)
{
    testApp();
    std::vector<int> log;
    QEventLoop modal;
    QTimer::singleShot(0, &modal, [&] { vcl::TThread::Create<StepThread>(false, &log, 7); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &modal, [&] {
        if (!log.empty())
            modal.quit();
    });
    poll.start(10);
    QTimer::singleShot(10000, &modal, &QEventLoop::quit);
    modal.exec();
    EXPECT_EQ(log, std::vector<int>{7});
    spinUntil([&] { return StepThread::alive == 0; });
}

TEST(Thread, AStepErrorEndsOnlyItsWorker)
{
    testApp();
    std::vector<int> log;
    StepThread::afterStep = 0;
    vcl::TThread::Create<StepThread>(false, &log, 1, true);
    vcl::TThread::Create<StepThread>(false, &log, 2, false);
    ASSERT_TRUE(spinUntil([&] { return StepThread::alive == 0; }));
    EXPECT_EQ(log.size(), 2u);
    // The failing step's error went back to its worker, which ended without going on.
    EXPECT_EQ(StepThread::afterStep, 1);
}

TEST(Thread, SuspendedThreadWaitsForResume)
{
    testApp();
    std::vector<int> log;
    auto *t = vcl::TThread::Create<StepThread>(true, &log, 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t->isRunning());
    t->Resume();
    ASSERT_TRUE(spinUntil([&] { return StepThread::alive == 0; }));
    EXPECT_EQ(log, std::vector<int>{3});
}

} // namespace
