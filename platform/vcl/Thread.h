#pragma once

#include <QThread>
#include <functional>

namespace vcl {

// A worker thread in the manner the program expects: it may free itself when done, and it can hand
// a step over to the main thread and wait for it. Handed-over steps run in the main thread in the
// order in which they were queued, in whatever event loop is running there (modal ones included).
class TThread : public QThread
{
    Q_OBJECT
public:
    enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

    explicit TThread(bool createSuspended);
    ~TThread() override;

    // Create a thread and, unless it was created suspended, start it once its constructor has finished.
    template<typename T, typename... Args>
    static T *Create(bool createSuspended, Args &&...args)
    {
        T *thread = new T(createSuspended, std::forward<Args>(args)...);
        thread->AfterConstruction();
        return thread;
    }

    void Resume();
    void Terminate();
    bool Terminated() const;

    void SetFreeOnTerminate(bool on) { m_freeOnTerminate = on; }
    bool FreeOnTerminate() const { return m_freeOnTerminate; }
    void SetPriority(TThreadPriority priority);
    TThreadPriority Priority() const { return m_priority; }

    // Ends the hand-over for good: queued steps are dropped, waiting threads are released, and
    // threads still running are waited for (at most timeoutMs in all). Called once the message loop has ended.
    static void ShutDown(int timeoutMs = 5000);
    // Threads of this class that have started and not yet ended.
    static int RunningCount();

protected:
    virtual void Execute() = 0;
    // Runs step in the main thread and returns when it has run. An exception of the step is raised
    // here again, in the worker.
    void Synchronize(const std::function<void()> &step);

private:
    void AfterConstruction();
    void run() override;

    bool m_createSuspended;
    bool m_freeOnTerminate = false;
    bool m_terminated = false;
    TThreadPriority m_priority = tpNormal;
};

} // namespace vcl
