#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace sim::net {

// One line to stderr for everything that ends a session or the server unexpectedly. The server
// never waits on stderr for good: the line goes to the log's own writer thread, and waits a moment
// at most for it to be written (so that a line and the answer it explains reach their readers in
// that order while someone reads). A stderr that nobody reads (a pipe whose reader is busy or gone
// to sleep) holds only that thread: lines past the log's bound are dropped and counted, and once it
// can write again one line says how many.
void logLine(const std::string &line);

// Waits at most bound for every line handed over so far to be written: the server's end writes its
// last lines, and does not wait on a stderr that nobody reads. True when they were.
bool flushLog(std::chrono::milliseconds bound);

// The writer behind logLine, on a descriptor of its own choosing (tests give it a pipe).
class LogWriter
{
public:
    struct Limits
    {
        // Bytes of lines waiting to be written; a line past them is dropped.
        size_t queuedBytes = 64 * 1024;
        // How long a line waits for its own write at most.
        std::chrono::milliseconds handOff{100};
        // A write that has not ended within this is taken as held by a reader that does not read:
        // from then on no line waits for it.
        std::chrono::milliseconds stalled{100};
    };

    explicit LogWriter(int fd);
    LogWriter(int fd, Limits limits);
    // Lets the thread go; it ends once what it holds is written (or cannot be).
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // text: whole lines, each ending in '\n'.
    void write(std::string text);
    bool flush(std::chrono::milliseconds bound);
    // Lines dropped so far, in all.
    uint64_t dropped() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace sim::net
