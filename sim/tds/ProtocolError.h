#pragma once

#include <stdexcept>
#include <string>

namespace sim::tds {

// Input that breaks the protocol: the session that received it ends; every other session goes on.
class ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError(const std::string &what) : std::runtime_error(what) {}
};

} // namespace sim::tds
