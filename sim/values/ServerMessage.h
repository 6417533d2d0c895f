#pragma once

// A message of the server (an INFO or ERROR token's content), as the language raises it and the
// engine answers it.

#include <cstdint>
#include <string>

namespace sim {

// An INFO or ERROR token's content.
struct ServerMessage
{
    bool isError = false;
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 0;
    std::u16string text;
    std::u16string procName;
    int32_t line = 1;
};

} // namespace sim
