// LOGIN7 parsing on arbitrary bytes: only ProtocolError may come out, and what comes back stays
// within the limits the server relies on.

#include "sim/tds/Login7.h"
#include "sim/tds/ProtocolError.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> payload(data, data + size);
    try {
        const sim::tds::Login7 l = sim::tds::parseLogin7(payload);
        if (l.userName.size() > 256 || l.password.size() > 128 || l.hostName.size() > 256)
            std::abort();
    } catch (const sim::tds::ProtocolError &) {
    }
    return 0;
}
