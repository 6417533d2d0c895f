#include "Recorder.h"

#include "RecorderPrivate.h"
#include "RecorderWorker.h"

#include "platform/db/MSQuery.h"

#include "platform/vcl/Module.h"

#include <QThread>

#include <condition_variable>

#ifndef TARNWICK_RECORDING_MODULE
#error "the build names the recording module's place relative to the executable (TARNWICK_RECORDING_MODULE)"
#endif

TRecorder *Recorder = nullptr;

namespace {

// At the end, what is still waiting is written for this long at most; a file that another program
// holds must not keep the program from ending.
constexpr int kDrainMs = 5000;

} // namespace

TRecorder::TRecorder(const TRecordingSettings &settings, const QString &programVersion, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->settings = settings;
    d->programVersion = programVersion;
    d->status.path = settings.path;
    if (!settings.enabled) {
        d->status.state = TRecordingStatus::Off;
        d->status.reason = QStringLiteral("TARNWICK_RECORDING is off.");
    }
}

TRecorder::~TRecorder()
{
    d->queue.Stop();
    if (d->thread) {
        // The thread writes what is left, for a bounded time, then ends the run.
        d->thread->wait(kDrainMs * 2);
        delete d->thread;
    }
}

QString TRecorder::DefaultModulePath()
{
    return vcl::ModulePath(QStringLiteral(TARNWICK_RECORDING_MODULE));
}

void TRecorder::Start(const QString &modulePath)
{
    if (d->thread || !d->settings.enabled)
        return;
    d->thread = QThread::create([this, modulePath] {
        TRecorderWorker worker(*this, d->settings, d->programVersion, modulePath);
        worker.Run();
    });
    d->thread->setObjectName(QStringLiteral("Recorder"));
    d->thread->start(QThread::LowPriority);
}

const TRecordingSettings &TRecorder::Settings() const
{
    return d->settings;
}

QString TRecorder::ProgramVersion() const
{
    return d->programVersion;
}

TRecordingStatus TRecorder::Status() const
{
    const std::lock_guard<std::mutex> lock(d->statusMutex);
    return d->status;
}

void TRecorder::Record(TReading reading)
{
    if (!d->settings.enabled)
        return;
    const size_t weight = reading.rows.size() + 1;
    auto shared = std::make_shared<TReading>(std::move(reading));
    const int dropped = d->queue.Push([shared](TRecorderWorker &w) { w.Process(*shared, false, {}); }, weight);
    if (dropped > 0)
        d->queue.Push([dropped](TRecorderWorker &w) { w.Dropped(dropped); }, 0);
}

void TRecorder::Record(TSnapshotReading reading)
{
    if (!d->settings.enabled || !reading.rows)
        return;
    const size_t weight = size_t(reading.rows->RowCount()) + 1;
    auto shared = std::make_shared<TSnapshotReading>(std::move(reading));
    const int dropped = d->queue.Push([shared](TRecorderWorker &w) { w.Process(*shared); }, weight);
    if (dropped > 0)
        d->queue.Push([dropped](TRecorderWorker &w) { w.Dropped(dropped); }, 0);
}

void TRecorder::RecordKill(const TKillRecord &kill)
{
    if (d->settings.enabled)
        d->queue.Push([kill](TRecorderWorker &w) { w.Kill(kill); }, 0);
}

void TRecorder::RecordRollback(const QString &server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                               qint64 aliveAfterMs)
{
    if (d->settings.enabled)
        d->queue.Push([=](TRecorderWorker &w) { w.RolledBack(server, spid, loginTime, rolledBackMs, aliveAfterMs); }, 0);
}

void TRecorder::ServerLost(const QString &server, TReadingSource source)
{
    if (d->settings.enabled)
        d->queue.Push([server, source](TRecorderWorker &w) { w.Lost(server, source); }, 0);
}

void TRecorder::SetStatement(quint64 episode, bool atStart, const QString &statement)
{
    if (d->settings.enabled)
        d->queue.Push([=](TRecorderWorker &w) { w.Statement(episode, atStart, statement); }, 0);
}

void TRecorder::AskErased(QObject *context, std::function<void(IRecordingStore *)> work, std::function<void()> done)
{
    QPointer<QObject> guard(context);
    auto answer = [this, guard, done] {
        // Handed to this object, which outlives its thread, and from it to the context if it still lives.
        QMetaObject::invokeMethod(this, [guard, done] {
            if (guard)
                done();
        }, Qt::QueuedConnection);
    };
    if (!d->settings.enabled || !d->thread) {
        work(nullptr);
        answer();
        return;
    }
    d->queue.Push([work, answer](TRecorderWorker &w) {
        work(w.Store());
        answer();
    }, 0);
}

bool TRecorder::Flush(int timeoutMs)
{
    if (!d->thread || !d->settings.enabled)
        return true;
    struct TDone
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<TDone>();
    d->queue.Push([done](TRecorderWorker &) {
        const std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    }, 0);
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done->done; });
}
