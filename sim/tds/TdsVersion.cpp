#include "sim/tds/TdsVersion.h"

#include <algorithm>

namespace sim::tds {

uint32_t negotiateTdsVersion(uint32_t clientVersion, uint32_t serverMax)
{
    static constexpr uint32_t known[] = {TdsVersion::V7_4, TdsVersion::V7_3B, TdsVersion::V7_3A, TdsVersion::V7_2,
                                         TdsVersion::V7_1};
    const uint32_t limit = std::min(clientVersion, serverMax);
    for (uint32_t v : known) {
        if (v <= limit)
            return v;
    }
    // Early 7.1 clients send 0x71000000; SQL Server 7.0's clients 0x70000000, which every
    // generation still takes (in 7.0's forms: no collations, bigint as decimal(19, 0)).
    if (limit >= 0x71000000)
        return TdsVersion::V7_1;
    if (limit >= TdsVersion::V7_0)
        return TdsVersion::V7_0;
    return 0;
}

} // namespace sim::tds
