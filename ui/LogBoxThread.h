#pragma once

#include "platform/vcl/Thread.h"

// One short-lived worker per history notification: it hands ShowNextHistory to the main thread and
// waits for it, so that a new history line appears once the main thread is free again.
class TLogThread : public vcl::TThread
{
    Q_OBJECT
public:
    explicit TLogThread(bool CreateSuspended);

    // Runs in the main thread: moves the oldest unshown history entry into the log box.
    void ShowNextHistory();

protected:
    void Execute() override;
};
