#pragma once

// A recorder on a file of the test's own, and the readings it is given.

#include "tests/unit/recording/RecordingRows.h"

#include "data/recording/Recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace recording_test {

// Processes events until cond holds or timeoutMs has passed.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A recorder with its notes kept, started on path.
class TTestRecorder
{
public:
    explicit TTestRecorder(const QString &path, bool ownFolder = false)
    {
        TRecordingSettings settings;
        settings.path = path;
        settings.ownFolder = ownFolder;
        recorder = std::make_unique<TRecorder>(settings, QStringLiteral("3.0.0.5"));
        QObject::connect(recorder.get(), &TRecorder::Note, recorder.get(), [this](const QString &n) { notes << n; });
        recorder->Start();
    }
    ~TTestRecorder() { recorder.reset(); }

    // Waits until the file is open (or the recorder gave up on it).
    bool Started(int timeoutMs = 10000)
    {
        return waitUntil([this] { return recorder->Status().state != TRecordingStatus::Starting; }, timeoutMs);
    }
    // Waits for the recorder's thread to have done everything so far, and for its signals to arrive.
    bool Flushed()
    {
        const bool done = recorder->Flush(20000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return done;
    }
    template <typename R>
    R Ask(std::function<R(IRecordingStore *)> work)
    {
        bool answered = false;
        R result{};
        recorder->Ask<R>(recorder.get(), std::move(work), [&](R r) {
            result = std::move(r);
            answered = true;
        });
        waitUntil([&] { return answered; }, 20000);
        return result;
    }

    std::unique_ptr<TRecorder> recorder;
    QStringList notes;
};

// A reading made at utcMs by the system's clock and steadyMs by the steady one.
inline TReading readingAt(const std::vector<R> &rows, qint64 utcMs, qint64 steadyMs, int intervalMs = 2000)
{
    TReading r = readingOf(rows, intervalMs);
    r.utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    r.steadyMs = steadyMs;
    r.tookMs = 12;
    return r;
}

inline const std::vector<R> &chain()
{
    static const std::vector<R> rows = {{55, 0, 0, 1, "sleeping", 1}, {56, 55, 1000}, {57, 56, 900}, {58}};
    return rows;
}

inline const std::vector<R> &quiet()
{
    static const std::vector<R> rows = {{55}, {56}, {57}, {58}};
    return rows;
}

} // namespace recording_test
