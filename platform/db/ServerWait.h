#pragma once

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace db {

class TDriverJob;

// One wait of a connection's thread for a call that runs on the connection's driver thread (a
// statement's execution or fetch, a login, a look at the Kerberos ticket cache): its bounds, what a
// waiter shows of it, and what the user can do about it. The connection makes it and reads its end;
// a waiter (IServerWaitHook) or the plain wait drives it by calling Step.
//
// A call that outlasts its bound, or that the user gives up, is cancelled when it can be (a
// statement: the driver's cancel, sent from the waiting thread) and then waited for once more, within
// the cancel's own bound; a call that cannot be cancelled (a login), or whose cancel gets no answer in
// time, is abandoned: the driver thread goes on with it alone, and the waiter is free.
class TServerWait
{
public:
    enum TEnd {
        weRunning,   // not over yet
        weFinished,  // the call returned by itself, within its bound
        weTimedOut,  // the bound passed; the cancel was answered (the call returned)
        weGivenUp,   // the user gave up; the cancel was answered (the call returned)
        weAbandoned, // the call did not return in time, after its cancel where it has one
    };

    struct TSettings
    {
        QString What;            // what is waited for, as the box says it: "Waiting for db01"
        int BoundMs = 0;         // 0: no bound
        int ShownBoundMs = -1;   // the bound the box names; -1: BoundMs
        int CancelBoundMs = 5000;
        std::function<void()> Cancel; // empty: the call cannot be cancelled, only abandoned
        // Set from any thread (TMSConnection::StopWaits, for a connection that is being given up): the
        // wait is given up at once, the call cancelled where it can be and abandoned without waiting
        // for the cancel's answer. A plain wait looks at it again when its job is nudged.
        std::shared_ptr<const std::atomic<bool>> Stop;
    };

    TServerWait(std::shared_ptr<TDriverJob> job, TSettings settings);
    ~TServerWait();
    TServerWait(const TServerWait &) = delete;
    TServerWait &operator=(const TServerWait &) = delete;

    // Advances the wait: sends the cancel once the bound has passed or the user gave up, abandons the
    // call once the cancel's bound has passed too. False once the wait is over.
    bool Step();
    // When Step wants to be called next, in milliseconds from now (at most a second).
    int NextStepMs() const;
    // Blocks the calling thread until the call ends, Stop is set, or ms have passed.
    void Block(int ms) const;
    // Called on the driver thread when the call ends (a waiter wakes its event loop with it); cleared
    // when the wait is destroyed.
    void SetWake(std::function<void()> wake);

    // The user's Cancel: the same road as a passed bound, at once.
    void GiveUp();
    bool GivenUp() const { return m_givenUp; }
    // Given up through Stop: nobody waited for the cancel's answer.
    bool Stopped() const { return m_stopped; }
    const std::shared_ptr<TDriverJob> &Job() const { return m_job; }

    TEnd End() const { return m_end; }
    qint64 ElapsedMs() const { return m_clock.elapsed(); }
    // Milliseconds waited for the cancel's answer (0 when none was sent).
    qint64 CancelElapsedMs() const;
    // "Waiting for db01: 7 s of at most 15 s"; "Cancelling: 2 s of at most 5 s" once the cancel is out.
    QString Text() const;
    const TSettings &Settings() const { return m_settings; }

private:
    void startCancel();

    std::shared_ptr<TDriverJob> m_job;
    TSettings m_settings;
    QElapsedTimer m_clock;
    QElapsedTimer m_cancelClock;
    bool m_cancelling = false;
    bool m_givenUp = false;
    bool m_stopped = false;
    TEnd m_end = weRunning;
};

// What a connection's owner installs (TMSConnection::SetWaitHook) to wait in its own way, such as a
// window that keeps repainting and shows a small box with a Cancel button. Called on the connection's
// thread once a call has taken longer than a moment; returns once wait.Step() has returned false. It
// must call Step at least every NextStepMs() and soon after the wake that it set is called, and must
// not use the connection meanwhile.
class IServerWaitHook
{
public:
    virtual void Wait(TServerWait &wait) = 0;

protected:
    ~IServerWaitHook() = default;
};

// The wait of a connection without a hook (one of a worker thread, a headless exporter): the thread
// blocks, within the same bounds.
void WaitPlainly(TServerWait &wait);

// A time waited, as a message says it: "0.6 s" and "7.3 s" below ten seconds, "42 s" above.
QString WaitedSeconds(qint64 ms);

// How long a call may take before the hook is asked to wait for it: the calls that end sooner, nearly
// all of them, cost no event loop.
constexpr int kQuickCallMs = 25;

} // namespace db
