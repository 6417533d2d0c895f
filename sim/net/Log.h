#pragma once

#include <string>

namespace sim::net {

// One line to stderr, flushed, for everything that ends a session or the server unexpectedly.
void logLine(const std::string &line);

} // namespace sim::net
