#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (the session's end, the terminal's hang-up, Ctrl+C) end the program the
// way its window's close box does, instead of by the signal's default action, which would leave the
// recording's run open and the column layout unwritten. The handler only notes the signal and writes
// a byte to a pipe; the main thread's loop reads it and runs the end.
//
// What nobody is at the screen to answer must not hold the end: it has kBoundSeconds from the signal,
// after which the signal's default action ends the program; a second of these signals ends it at
// once by its default action. A signal that was ignored when the program started (nohup) stays
// ignored. One object for the program's run.
class TEndOnSignal : public QObject
{
    Q_OBJECT
public:
    // The orderly end's time from the signal: the recording's last writes (10 s at most) fit in it.
    static constexpr unsigned kBoundSeconds = 20;
    // How often the end is tried again while it cannot go on yet.
    static constexpr int kStepMs = 100;

    // step is run on the main thread once a signal came, and again every kStepMs until it returns
    // true (the window is closed).
    explicit TEndOnSignal(std::function<bool()> step, QObject *parent = nullptr);
    ~TEndOnSignal() override;
    TEndOnSignal(const TEndOnSignal &) = delete;
    TEndOnSignal &operator=(const TEndOnSignal &) = delete;

    // The signal that asked for the end; 0 while none has.
    static int Signal();
    // Once everything is written: where a signal asked for the end, ends the process by that signal,
    // so that whoever sent it sees it so (a shell: status 128 + the signal); returns otherwise.
    static void EndAsSignalled();

private:
    void Woken();

    std::function<bool()> m_step;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_again;
};
