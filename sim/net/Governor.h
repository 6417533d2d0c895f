#pragma once

// What keeps one client from costing the others: the connection cap, the bound on an unfinished
// login, the bound on TLS handshakes in progress, and the caps on the bytes sessions hold: each
// connection's own cost, its TLS state, unfinished messages and results. A session asks before it
// holds more and is disconnected when the answer is no.

#include "sim/engine/Engine.h"
#include "sim/net/BurstLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace sim::net {

struct Limits
{
    // A connection that has not logged in by then is closed.
    std::chrono::milliseconds loginTimeout{std::chrono::seconds(60)};
    // User connections at once; the next login gets 17809.
    size_t maxConnections = 32767;
    // TLS handshakes in progress at once (about 56 KB each); the oldest gives way to a new one, so
    // that clients that never finish theirs cannot keep others out.
    size_t maxHandshakes = 1000;
    // Bytes one session may hold: a request being received or sent ahead, and the response in hand.
    // The process list of a full server (32,767 processes) counts about 25 MB until it has gone
    // out (it pays half of each text that the process table also holds): a session must be able to
    // read it, with room to spare.
    size_t sessionBytes = size_t(256) << 20;
    // The same, summed over every session: four such lists at once, and a bound on what many
    // clients that never finish their messages can make the server hold.
    size_t totalBytes = size_t(512) << 20;
};

class Governor
{
public:
    explicit Governor(const Limits &limits) : m_limits(limits) {}

    const Limits &limits() const { return m_limits; }

    // A login that would pass the connection cap is refused; every admitted one is let go once.
    bool admitUser();
    void userGone();
    size_t users() const { return m_users; }

    enum class Verdict { Held, PastSessionCap, PastTotalCap };
    // Sets what a session holds to bytes, unless that passes a cap; its account stays as it was then.
    Verdict hold(size_t &account, size_t bytes);
    void release(size_t &account);
    size_t totalHeld() const { return m_total; }
    // The reason a session is disconnected for, for the log.
    std::string describe(Verdict verdict, size_t bytes) const;

    // Accept failures come in bursts (out of descriptors, a client reconnecting as fast as it
    // can): the line for the first of a burst, nothing for the rest.
    std::optional<std::string> acceptFailed(const std::error_code &error,
                                            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    Limits m_limits;
    size_t m_users = 0;
    size_t m_total = 0;
    BurstLog m_acceptFailures;
};

// What a batch's outcome holds in memory until it has gone out, roughly.
size_t heldBytes(const BatchOutcome &outcome);

// Descriptors are what idle clients cost first: the soft limit is raised to the hard one, as far
// as the system lets it.
void raiseDescriptorLimit();

} // namespace sim::net
