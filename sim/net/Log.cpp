#include "sim/net/Log.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace sim::net {

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of text, or gives up on an error (a reader gone: nobody is left to tell).
void writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor made non-blocking by whoever shares it: waited for here, on this thread only.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else {
            return;
        }
    }
}

// Starts body on a thread that takes no signal: the server's signals are its event loop's (its
// signal set), and the kernel should never choose a thread that only waits for lines to take one.
void startWithoutSignals(std::function<void()> body)
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread(std::move(body)).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string droppedNote(uint64_t count)
{
    return "tarnwick-sim: " + std::to_string(count) + (count == 1 ? " line" : " lines")
        + " of this log dropped: its standard error was not read\n";
}

} // namespace

struct LogWriter::State
{
    int fd;
    Limits limits;
    std::mutex mutex;
    std::condition_variable work;     // the thread waits for lines
    std::condition_variable progress; // writers of lines and flush wait for the thread
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    uint64_t queuedSeq = 0;   // the last line handed over
    uint64_t writtenSeq = 0;  // every line up to this one is written (or could not be)
    uint64_t droppedNow = 0;  // dropped since the last note
    uint64_t droppedAll = 0;
    bool writing = false;
    Clock::time_point writeStarted;
    bool started = false;
    bool stop = false;

    State(int f, Limits l) : fd(f), limits(l) {}

    bool idle() const { return writtenSeq == queuedSeq && droppedNow == 0 && !writing; }

    // The thread: everything waiting is written at once, then the note of what was dropped meanwhile.
    static void run(const std::shared_ptr<State> &s)
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->work.wait(lock, [&] { return !s->queue.empty() || s->droppedNow > 0 || s->stop; });
            if (s->queue.empty() && s->droppedNow == 0)
                return;
            std::string batch;
            for (const std::string &line : s->queue)
                batch += line;
            s->queue.clear();
            s->queuedBytes = 0;
            const uint64_t through = s->queuedSeq;
            const uint64_t dropped = std::exchange(s->droppedNow, 0);
            if (dropped > 0)
                batch += droppedNote(dropped);
            s->writing = true;
            s->writeStarted = Clock::now();
            lock.unlock();
            writeAll(s->fd, batch);
            lock.lock();
            s->writing = false;
            s->writtenSeq = through;
            s->progress.notify_all();
        }
    }
};

LogWriter::LogWriter(int fd) : LogWriter(fd, Limits{}) {}

LogWriter::LogWriter(int fd, Limits limits) : m_state(std::make_shared<State>(fd, limits)) {}

LogWriter::~LogWriter()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->work.notify_all();
}

void LogWriter::write(std::string text)
{
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.queuedBytes + text.size() > s.limits.queuedBytes) {
        ++s.droppedNow;
        ++s.droppedAll;
        return;
    }
    if (!s.started) {
        // Started with the first line; it holds the state, so a thread that is still writing when
        // its writer goes (or the process ends) touches nothing freed.
        try {
            startWithoutSignals([state = m_state] { State::run(state); });
            s.started = true;
        } catch (const std::system_error &) {
            // No thread to be had: this line is written here, as the log always was.
            lock.unlock();
            writeAll(s.fd, text);
            return;
        }
    }
    s.queuedBytes += text.size();
    s.queue.push_back(std::move(text));
    const uint64_t seq = ++s.queuedSeq;
    s.work.notify_one();
    const Clock::time_point now = Clock::now();
    if (s.writing && now - s.writeStarted >= s.limits.stalled)
        return;
    s.progress.wait_until(lock, now + s.limits.handOff, [&] { return s.writtenSeq >= seq; });
}

bool LogWriter::flush(std::chrono::milliseconds bound)
{
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.progress.wait_for(lock, bound, [&] { return s.idle(); });
}

uint64_t LogWriter::dropped() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->droppedAll;
}

namespace {

LogWriter &standardError()
{
    // Never destroyed: a line logged while the process ends still finds it.
    static LogWriter *writer = new LogWriter(STDERR_FILENO);
    return *writer;
}

} // namespace

void logLine(const std::string &line)
{
    std::string out = "tarnwick-sim: ";
    for (char c : line)
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\n');
    standardError().write(std::move(out));
}

bool flushLog(std::chrono::milliseconds bound)
{
    return standardError().flush(bound);
}

} // namespace sim::net
