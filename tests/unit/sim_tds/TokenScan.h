#pragma once

// Reads a response's token stream the way a client does, for tests: enough of each token to
// check its kind, its numbers and where it ends.

#include "sim/tds/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

struct ScannedToken
{
    uint8_t type = 0;
    uint16_t status = 0;    // DONE*
    uint64_t count = 0;     // DONE*: row count; COLMETADATA: columns
    int32_t number = 0;     // INFO/ERROR
    uint8_t envType = 0;    // ENVCHANGE
    std::u16string text;    // INFO/ERROR message; ENVCHANGE new value; LOGINACK program name
    uint32_t tdsVersion = 0; // LOGINACK
    std::vector<std::u16string> values; // ROW/NBCROW: each value as text ("NULL" for a null)
    std::vector<uint8_t> sspi;          // SSPI: the server's token
};

struct ScannedColumn
{
    uint8_t type = 0;
    int size = 0;
};

inline std::u16string digits16(uint64_t n, bool negative = false)
{
    std::string s = (negative ? "-" : "") + std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Throws sim::tds::ProtocolError where the stream does not parse.
inline std::vector<ScannedToken> scanTokens(const std::vector<uint8_t> &bytes, uint32_t tdsVersion)
{
    using sim::tds::ByteReader;
    const bool v72 = tdsVersion >= 0x72000000;
    ByteReader r(bytes);
    std::vector<ScannedToken> out;
    std::vector<ScannedColumn> columns;
    auto readValue = [&](const ScannedColumn &c, ScannedToken &t) {
        switch (c.type) {
        case 0x34:
        case 0x38:
        case 0x7F:
        case 0x26: {
            int size = c.size;
            if (c.type == 0x26) {
                size = r.u8();
                if (size == 0) {
                    t.values.push_back(u"NULL");
                    return;
                }
            }
            uint64_t v = 0;
            for (int i = 0; i < size; ++i)
                v |= uint64_t(r.u8()) << (8 * i);
            int64_t s = size == 2 ? int16_t(v) : size == 4 ? int32_t(v) : int64_t(v);
            t.values.push_back(digits16(uint64_t(s < 0 ? -s : s), s < 0));
            return;
        }
        case 0x3D:
        case 0x6F: {
            if (c.type == 0x6F && r.u8() == 0) {
                t.values.push_back(u"NULL");
                return;
            }
            const uint32_t days = r.u32le();
            const uint32_t ticks = r.u32le();
            t.values.push_back(digits16(days) + u"/" + digits16(ticks));
            return;
        }
        case 0xE7:
        case 0xEF: {
            const uint16_t n = r.u16le();
            if (n == 0xFFFF) {
                t.values.push_back(u"NULL");
                return;
            }
            t.values.push_back(r.utf16(n / 2));
            return;
        }
        case 0xA5:
        case 0xAD: {
            const uint16_t n = r.u16le();
            if (n == 0xFFFF) {
                t.values.push_back(u"NULL");
                return;
            }
            std::u16string hex;
            static const char16_t *d = u"0123456789ABCDEF";
            for (int i = 0; i < n; ++i) {
                const uint8_t b = r.u8();
                hex.push_back(d[b >> 4]);
                hex.push_back(d[b & 15]);
            }
            t.values.push_back(hex);
            return;
        }
        default:
            throw sim::tds::ProtocolError("unknown column type in scan");
        }
    };
    while (r.remaining() > 0) {
        ScannedToken t;
        t.type = r.u8();
        switch (t.type) {
        case 0xFD:
        case 0xFE:
        case 0xFF:
            t.status = r.u16le();
            r.u16le();
            if (v72) {
                t.count = r.u32le();
                t.count |= uint64_t(r.u32le()) << 32;
            } else {
                t.count = r.u32le();
            }
            break;
        case 0xAA:
        case 0xAB: {
            const uint16_t len = r.u16le();
            const size_t end = r.position() + len;
            t.number = int32_t(r.u32le());
            r.u8();
            r.u8();
            t.text = r.utf16(r.u16le());
            r.seek(end);
            break;
        }
        case 0xED: { // SSPI: its bytes in sspi
            const uint16_t len = r.u16le();
            r.need(len, "SSPI");
            t.sspi.assign(bytes.begin() + long(r.position()), bytes.begin() + long(r.position() + len));
            r.skip(len);
            break;
        }
        case 0xE3: {
            const uint16_t len = r.u16le();
            const size_t end = r.position() + len;
            t.envType = r.u8();
            if (t.envType != 7)
                t.text = r.utf16(r.u8());
            r.seek(end);
            break;
        }
        case 0xAD: {
            const uint16_t len = r.u16le();
            const size_t end = r.position() + len;
            r.u8();
            t.tdsVersion = uint32_t(r.u8()) << 24;
            t.tdsVersion |= uint32_t(r.u8()) << 16;
            t.tdsVersion |= uint32_t(r.u8()) << 8;
            t.tdsVersion |= r.u8();
            t.text = r.utf16(r.u8());
            r.seek(end);
            break;
        }
        case 0x81: {
            const uint16_t n = r.u16le();
            t.count = n;
            columns.clear();
            for (uint16_t i = 0; i < n; ++i) {
                r.skip(v72 ? 4 : 2); // user type
                r.skip(2);           // flags
                ScannedColumn c;
                c.type = r.u8();
                switch (c.type) {
                case 0x34: c.size = 2; break;
                case 0x38: c.size = 4; break;
                case 0x7F:
                case 0x3D: c.size = 8; break;
                case 0x26:
                case 0x6F: c.size = r.u8(); break;
                case 0xE7:
                case 0xEF: c.size = r.u16le(); r.skip(5); break;
                case 0xA5:
                case 0xAD: c.size = r.u16le(); break;
                default: throw sim::tds::ProtocolError("unknown type in COLMETADATA");
                }
                r.utf16(r.u8());
                columns.push_back(c);
            }
            break;
        }
        case 0xD1:
            for (const auto &c : columns)
                readValue(c, t);
            break;
        case 0xD2: {
            std::vector<uint8_t> bitmap((columns.size() + 7) / 8);
            for (auto &b : bitmap)
                b = r.u8();
            for (size_t i = 0; i < columns.size(); ++i) {
                if (bitmap[i / 8] & (1u << (i % 8)))
                    t.values.push_back(u"NULL");
                else
                    readValue(columns[i], t);
            }
            break;
        }
        default:
            throw sim::tds::ProtocolError("unknown token " + std::to_string(t.type));
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace simtest
