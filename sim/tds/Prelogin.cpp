#include "sim/tds/Prelogin.h"

#include "sim/tds/Bytes.h"

namespace sim::tds {

PreloginRequest parsePrelogin(const std::vector<uint8_t> &payload)
{
    PreloginRequest request;
    ByteReader r(payload);
    // The option table: token, offset and length (both big-endian, the offset from the start of
    // the message), ended by 0xFF. The data of each option lies after the table.
    for (int count = 0;; ++count) {
        if (count > 64)
            throw ProtocolError("PRELOGIN option table without end");
        const uint8_t token = r.u8("PRELOGIN option table");
        if (token == PreloginOption::Terminator)
            break;
        const uint16_t offset = r.u16be("PRELOGIN option table");
        const uint16_t length = r.u16be("PRELOGIN option table");
        if (size_t(offset) + length > payload.size())
            throw ProtocolError("PRELOGIN option beyond the message");
        const uint8_t *data = payload.data() + offset;
        switch (token) {
        case PreloginOption::Encryption:
            if (length < 1)
                throw ProtocolError("empty PRELOGIN encryption option");
            request.encryption = data[0];
            break;
        case PreloginOption::InstOpt: {
            std::string name(reinterpret_cast<const char *>(data), length);
            const auto nul = name.find('\0');
            if (nul != std::string::npos)
                name.resize(nul);
            request.instance = name;
            break;
        }
        case PreloginOption::Mars:
            request.hasMars = true;
            request.mars = length >= 1 ? data[0] : 0;
            break;
        default:
            break;
        }
    }
    return request;
}

std::vector<uint8_t> buildPreloginResponse(const PreloginAnswer &answer)
{
    struct Option
    {
        uint8_t token;
        std::vector<uint8_t> data;
    };
    std::vector<Option> options;
    // VERSION: major, minor, build (big-endian), sub-build.
    options.push_back({PreloginOption::Version,
                       {answer.versionMajor, answer.versionMinor, uint8_t(answer.versionBuild >> 8),
                        uint8_t(answer.versionBuild), 0, 0}});
    options.push_back({PreloginOption::Encryption, {answer.encryption}});
    options.push_back({PreloginOption::InstOpt, {0}}); // 0: the instance matches
    options.push_back({PreloginOption::ThreadId, {}});
    if (answer.includeMars)
        options.push_back({PreloginOption::Mars, {0}});

    ByteWriter w;
    uint16_t offset = uint16_t(options.size() * 5 + 1);
    for (const Option &o : options) {
        w.u8(o.token);
        w.u16be(offset);
        w.u16be(uint16_t(o.data.size()));
        offset = uint16_t(offset + o.data.size());
    }
    w.u8(PreloginOption::Terminator);
    for (const Option &o : options)
        w.bytes(o.data);
    return w.take();
}

} // namespace sim::tds
