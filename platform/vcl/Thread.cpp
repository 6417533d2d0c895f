#include "Thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace vcl {

namespace {

struct SyncStep
{
    std::function<void()> step;
    std::exception_ptr error;
    bool done = false;
    // Each waiter has its own: with thousands of workers waiting, waking all of them for every
    // step would cost more than the steps themselves.
    std::condition_variable finished;
};

const QEvent::Type kSyncEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The main thread's side of the hand-over.
class SyncDispatcher : public QObject
{
public:
    bool event(QEvent *e) override;
};

struct SyncState
{
    std::mutex mutex;
    std::condition_variable threadEnded;
    std::deque<std::shared_ptr<SyncStep>> queue;
    std::set<std::shared_ptr<SyncStep>> waiting;
    std::set<TThread *> running;
    bool shutDown = false;
    SyncDispatcher *dispatcher = nullptr;
};

// Never destroyed: a thread that was let go may still leave the running set or the waiting steps
// while the process ends, after the static objects' destructors have begun.
SyncState &state()
{
    static SyncState *const s = new SyncState;
    return *s;
}

SyncDispatcher *dispatcher()
{
    // Created lazily in the main thread, the first time a thread is constructed there.
    SyncState &s = state();
    if (!s.dispatcher && QCoreApplication::instance()) {
        s.dispatcher = new SyncDispatcher;
        s.dispatcher->moveToThread(QCoreApplication::instance()->thread());
        s.dispatcher->setParent(QCoreApplication::instance());
    }
    return s.dispatcher;
}

bool SyncDispatcher::event(QEvent *e)
{
    if (e->type() != kSyncEvent)
        return QObject::event(e);
    SyncState &s = state();
    for (;;) {
        std::shared_ptr<SyncStep> next;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.shutDown || s.queue.empty())
                return true;
            next = s.queue.front();
            s.queue.pop_front();
        }
        try {
            next->step();
        } catch (...) {
            next->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            next->done = true;
        }
        next->finished.notify_one();
    }
}

QThread::Priority toQt(TThread::TThreadPriority p)
{
    switch (p) {
    case TThread::tpIdle: return QThread::IdlePriority;
    case TThread::tpLowest: return QThread::LowestPriority;
    case TThread::tpLower: return QThread::LowPriority;
    case TThread::tpNormal: return QThread::NormalPriority;
    case TThread::tpHigher: return QThread::HighPriority;
    case TThread::tpHighest: return QThread::HighestPriority;
    case TThread::tpTimeCritical: return QThread::TimeCriticalPriority;
    }
    return QThread::NormalPriority;
}

} // namespace

TThread::TThread(bool createSuspended)
    : m_createSuspended(createSuspended)
{
    // A worker only hands a step over and waits: a small stack lets thousands of them wait at once.
    setStackSize(128 * 1024);
    dispatcher();
    connect(this, &QThread::finished, this, [this] {
        if (m_freeOnTerminate)
            deleteLater();
    }, Qt::DirectConnection);
}

TThread::~TThread()
{
    if (isRunning())
        wait();
}

void TThread::AfterConstruction()
{
    if (!m_createSuspended)
        Resume();
}

void TThread::Resume()
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().shutDown)
            return;
        state().running.insert(this);
    }
    start(toQt(m_priority));
}

void TThread::Terminate()
{
    m_terminated = true;
}

bool TThread::Terminated() const
{
    return m_terminated;
}

void TThread::SetPriority(TThreadPriority priority)
{
    m_priority = priority;
    if (isRunning())
        setPriority(toQt(priority));
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        // A worker's error ends the worker and nothing else.
    }
    SyncState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.running.erase(this);
    }
    s.threadEnded.notify_all();
}

void TThread::Synchronize(const std::function<void()> &step)
{
    SyncState &s = state();
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        step();
        return;
    }
    auto item = std::make_shared<SyncStep>();
    item->step = step;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.shutDown || !s.dispatcher)
            return;
        s.queue.push_back(item);
        s.waiting.insert(item);
        QCoreApplication::postEvent(s.dispatcher, new QEvent(kSyncEvent));
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    item->finished.wait(lock, [&] { return item->done || s.shutDown; });
    s.waiting.erase(item);
    lock.unlock();
    if (item->error)
        std::rethrow_exception(item->error);
}

void TThread::ShutDown(int timeoutMs)
{
    SyncState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.shutDown = true;
        s.queue.clear();
        for (const auto &item : s.waiting)
            item->finished.notify_all();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    s.threadEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.running.empty(); });
}

int TThread::RunningCount()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().running.size());
}

} // namespace vcl
