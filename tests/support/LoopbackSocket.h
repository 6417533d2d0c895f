#pragma once

// TCP sockets on 127.0.0.1 for the tests' own listeners and relays: nothing of a test leaves loopback.

#include <cstdint>

namespace testsupport {

// A listening socket on a free loopback port (written to port), or -1.
int listenLoopback(uint16_t &port, int backlog = 16);
// A connection to a loopback port with TCP_NODELAY, or -1.
int connectLoopback(uint16_t port);

} // namespace testsupport
