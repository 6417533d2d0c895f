#include "sim/tds/Login7.h"

#include "sim/tds/Bytes.h"
#include "sim/tds/TdsVersion.h"

namespace sim::tds {

namespace {

// Offsets of the fixed part of LOGIN7.
constexpr size_t FixedPartV70 = 86; // through ibAtchDBFile/cchAtchDBFile
constexpr size_t FixedPartV72 = 94; // and ibChangePassword/cchChangePassword, cbSSPILong
constexpr size_t OffsetSspiLong = 90;
constexpr size_t OffsetTable = 36;
// No field of LOGIN7 may be longer than this many characters (128 for names, 256 for a path).
constexpr size_t MaxFieldChars = 256;

std::u16string field(const std::vector<uint8_t> &payload, size_t length, size_t tablePos, const char *name)
{
    ByteReader r(payload);
    r.seek(tablePos, name);
    const uint16_t offset = r.u16le(name);
    const uint16_t chars = r.u16le(name);
    if (chars == 0)
        return {};
    if (chars > MaxFieldChars)
        throw ProtocolError(std::string("LOGIN7 ") + name + " longer than " + std::to_string(MaxFieldChars)
                            + " characters");
    if (size_t(offset) + 2 * size_t(chars) > length)
        throw ProtocolError(std::string("LOGIN7 ") + name + " beyond the message");
    ByteReader s(payload.data(), length);
    s.seek(offset, name);
    return s.utf16(chars, name);
}

} // namespace

std::u16string decodeLoginPassword(const uint8_t *data, size_t bytes)
{
    std::u16string out;
    out.reserve(bytes / 2);
    auto clear = [](uint8_t b) {
        b ^= 0xA5;
        return uint8_t((b << 4) | (b >> 4));
    };
    for (size_t i = 0; i + 1 < bytes; i += 2)
        out.push_back(char16_t(clear(data[i]) | (clear(data[i + 1]) << 8)));
    return out;
}

std::vector<uint8_t> encodeLoginPassword(const std::u16string &password)
{
    std::vector<uint8_t> out;
    auto hide = [](uint8_t b) { return uint8_t(((b << 4) | (b >> 4)) ^ 0xA5); };
    for (char16_t c : password) {
        out.push_back(hide(uint8_t(c)));
        out.push_back(hide(uint8_t(c >> 8)));
    }
    return out;
}

Login7 parseLogin7(const std::vector<uint8_t> &payload)
{
    ByteReader r(payload);
    Login7 login;
    const uint32_t length = r.u32le("LOGIN7 length");
    if (length > payload.size())
        throw ProtocolError("LOGIN7 length beyond the message");
    if (length < FixedPartV70)
        throw ProtocolError("LOGIN7 shorter than its fixed part");
    login.tdsVersion = r.u32le();
    login.packetSize = r.u32le();
    login.clientProgVersion = r.u32le();
    login.clientPid = r.u32le();
    login.connectionId = r.u32le();
    login.optionFlags1 = r.u8();
    login.optionFlags2 = r.u8();
    login.typeFlags = r.u8();
    login.optionFlags3 = r.u8();

    login.hostName = field(payload, length, OffsetTable + 0, "host name");
    login.userName = field(payload, length, OffsetTable + 4, "user name");
    {
        ByteReader t(payload);
        t.seek(OffsetTable + 8);
        const uint16_t offset = t.u16le();
        const uint16_t chars = t.u16le();
        if (chars > 128)
            throw ProtocolError("LOGIN7 password longer than 128 characters");
        if (size_t(offset) + 2 * size_t(chars) > length)
            throw ProtocolError("LOGIN7 password beyond the message");
        login.password = decodeLoginPassword(payload.data() + offset, 2 * size_t(chars));
    }
    login.appName = field(payload, length, OffsetTable + 12, "app name");
    login.serverName = field(payload, length, OffsetTable + 16, "server name");
    // OffsetTable + 20: extension (7.4) or unused.
    login.clientInterface = field(payload, length, OffsetTable + 24, "library name");
    login.language = field(payload, length, OffsetTable + 28, "language");
    login.database = field(payload, length, OffsetTable + 32, "database");
    // OffsetTable + 36: client id (6 bytes), then SSPI (byte length).
    {
        ByteReader t(payload);
        t.seek(OffsetTable + 42);
        const uint16_t offset = t.u16le();
        size_t bytes = t.u16le();
        // From TDS 7.2 on, a length of 0xFFFF says that cbSSPILong (at the end of the fixed part)
        // holds the real one.
        if (bytes == 0xFFFF && login.tdsVersion >= TdsVersion::V7_2 && length >= FixedPartV72) {
            ByteReader l(payload);
            l.seek(OffsetSspiLong);
            bytes = l.u32le("LOGIN7 cbSSPILong");
        }
        if (bytes > 0 && size_t(offset) + bytes > length)
            throw ProtocolError("LOGIN7 SSPI data beyond the message");
        // fIntSecurity in OptionFlags2 says the same.
        login.integratedSecurity = bytes > 0 || (login.optionFlags2 & 0x80);
        if (bytes > 0)
            login.sspi.assign(payload.begin() + offset, payload.begin() + offset + bytes);
    }
    return login;
}

} // namespace sim::tds
