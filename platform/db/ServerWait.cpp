#include "ServerWait.h"

#include "DriverThread.h"

#include <algorithm>

namespace db {

namespace {

// Whole seconds, as the box counts them.
qint64 wholeSeconds(qint64 ms)
{
    return ms / 1000;
}

QString progress(const QString &what, qint64 elapsedMs, int boundMs)
{
    QString text = what + QStringLiteral(": ") + QString::number(wholeSeconds(elapsedMs)) + QStringLiteral(" s");
    if (boundMs > 0)
        text += QStringLiteral(" of at most ") + QString::number((boundMs + 999) / 1000) + QStringLiteral(" s");
    return text;
}

} // namespace

TServerWait::TServerWait(std::shared_ptr<TDriverJob> job, TSettings settings)
    : m_job(std::move(job))
    , m_settings(std::move(settings))
{
    m_clock.start();
}

TServerWait::~TServerWait()
{
    m_job->SetWake(nullptr);
}

void TServerWait::SetWake(std::function<void()> wake)
{
    m_job->SetWake(std::move(wake));
}

void TServerWait::startCancel()
{
    if (!m_settings.Cancel) {
        m_end = weAbandoned;
        return;
    }
    m_cancelling = true;
    m_cancelClock.start();
    m_settings.Cancel();
}

bool TServerWait::Step()
{
    if (m_end != weRunning)
        return false;
    if (m_job->Done()) {
        m_end = m_cancelling ? (m_givenUp ? weGivenUp : weTimedOut) : weFinished;
        return false;
    }
    if (m_settings.Stop && m_settings.Stop->load())
        m_givenUp = m_stopped = true;
    if (!m_cancelling) {
        const bool due = m_givenUp || (m_settings.BoundMs > 0 && m_clock.elapsed() >= m_settings.BoundMs);
        if (due)
            startCancel();
    }
    // A connection that is being given up needs no answer to its cancel: the waiter is free at once,
    // and the call ends on the driver thread alone.
    if (m_cancelling && (m_stopped || m_cancelClock.elapsed() >= m_settings.CancelBoundMs))
        m_end = weAbandoned;
    return m_end == weRunning;
}

int TServerWait::NextStepMs() const
{
    qint64 next = 1000 - m_clock.elapsed() % 1000; // the box counts seconds
    if (m_cancelling)
        next = std::min<qint64>(next, m_settings.CancelBoundMs - m_cancelClock.elapsed());
    else if (m_settings.BoundMs > 0)
        next = std::min<qint64>(next, m_settings.BoundMs - m_clock.elapsed());
    return int(std::clamp<qint64>(next, 1, 1000));
}

void TServerWait::Block(int ms) const
{
    m_job->WaitFor(ms, m_settings.Stop.get());
}

void TServerWait::GiveUp()
{
    m_givenUp = true;
}

qint64 TServerWait::CancelElapsedMs() const
{
    return m_cancelling ? m_cancelClock.elapsed() : 0;
}

QString TServerWait::Text() const
{
    if (m_cancelling)
        return progress(QStringLiteral("Cancelling"), m_cancelClock.elapsed(), m_settings.CancelBoundMs);
    const int shown = m_settings.ShownBoundMs >= 0 ? m_settings.ShownBoundMs : m_settings.BoundMs;
    return progress(m_settings.What, m_clock.elapsed(), shown);
}

QString WaitedSeconds(qint64 ms)
{
    if (ms < 9950)
        return QString::number(double(std::max<qint64>(ms, 0)) / 1000.0, 'f', 1) + QStringLiteral(" s");
    return QString::number((ms + 500) / 1000) + QStringLiteral(" s");
}

void WaitPlainly(TServerWait &wait)
{
    while (wait.Step())
        wait.Block(wait.NextStepMs());
}

} // namespace db
