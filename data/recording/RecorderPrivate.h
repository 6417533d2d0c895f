#pragma once

// What TRecorder shares between the window's thread and its own.

#include "Recorder.h"
#include "RecorderQueue.h"

#include <QThread>

#include <mutex>

struct TRecorder::Private
{
    TRecordingSettings settings;
    QString programVersion;
    TRecorderQueue queue;
    QThread *thread = nullptr;

    mutable std::mutex statusMutex;
    TRecordingStatus status;

    // Sets the status under its lock; true when the shown part (state, reason) changed.
    bool SetStatus(const std::function<void(TRecordingStatus &)> &change)
    {
        const std::lock_guard<std::mutex> lock(statusMutex);
        const TRecordingStatus before = status;
        change(status);
        return before.state != status.state || before.reason != status.reason || before.bytes != status.bytes
            || before.dropped != status.dropped;
    }
};
