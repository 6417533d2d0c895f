#include "EndOnSignal.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// Shared with the handlers, which may run on any thread: lock-free atomics, which a handler may use.
// The pipe is never closed: a handler still running on another thread may write to it at any time.
static_assert(std::atomic<int>::is_always_lock_free);
int g_wakeRead = -1;
std::atomic<int> g_wakeWrite{-1};
std::atomic<int> g_taken[kEndSignalCount];
std::atomic<int> g_signal{0};

// Only async-signal-safe calls: it is called from the handlers.
void SetAction(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The other threads' calls go on as if nothing had come.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

// The orderly end outlasted its bound: the signal that asked for it ends the program, its handler
// being the default one again.
extern "C" void EndOverdue(int)
{
    kill(getpid(), g_signal.load());
}

extern "C" void EndAsked(int sig)
{
    const int savedErrno = errno;
    // A second signal ends the program at once, by its default action.
    for (int i = 0; i < kEndSignalCount; ++i) {
        if (g_taken[i])
            SetAction(kEndSignals[i], SIG_DFL);
    }
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig)) {
        SetAction(SIGALRM, EndOverdue);
        alarm(TEndOnSignal::kBoundSeconds);
    }
    const char byte = 1;
    // A full pipe has a byte in it already, which is all the main thread needs.
    [[maybe_unused]] const ssize_t written = write(g_wakeWrite.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

TEndOnSignal::TEndOnSignal(std::function<bool()> step, QObject *parent)
    : QObject(parent)
    , m_step(std::move(step))
{
    int fds[2];
    // Without the pipe the signals keep their default action.
    if (g_wakeWrite >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_wakeRead = fds[0];
    g_wakeWrite.store(fds[1]);
    m_notifier = new QSocketNotifier(g_wakeRead, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TEndOnSignal::Woken);
    m_again.setInterval(kStepMs);
    connect(&m_again, &QTimer::timeout, this, [this] {
        if (m_step())
            m_again.stop();
    });
    for (int i = 0; i < kEndSignalCount; ++i) {
        struct sigaction current = {};
        // A signal the program was started to ignore (nohup: SIGHUP) is left ignored.
        if (sigaction(kEndSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        g_taken[i].store(1);
        SetAction(kEndSignals[i], EndAsked);
    }
}

TEndOnSignal::~TEndOnSignal()
{
    for (int i = 0; i < kEndSignalCount; ++i) {
        if (g_taken[i])
            SetAction(kEndSignals[i], SIG_DFL);
        g_taken[i].store(0);
    }
}

int TEndOnSignal::Signal()
{
    return g_signal.load();
}

void TEndOnSignal::Woken()
{
    char bytes[16];
    while (read(g_wakeRead, bytes, sizeof bytes) > 0) {
    }
    // One end, however many signals came.
    m_notifier->setEnabled(false);
    if (!m_step())
        m_again.start();
}

void TEndOnSignal::EndAsSignalled()
{
    const int sig = g_signal.load();
    if (sig == 0)
        return;
    std::fflush(nullptr);
    SetAction(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}
