#include "sim/tds/RpcRequest.h"

#include "sim/tds/ProtocolError.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

#include <cstdio>
#include <cstring>

namespace sim::tds {

namespace {

namespace Type = DataType;

constexpr uint64_t PlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr uint16_t NullLength = 0xFFFF;

bool isCharType(uint8_t t)
{
    return t == Type::BigVarChar || t == Type::BigChar || t == Type::NVarChar || t == Type::NChar || t == Type::Text
        || t == Type::NText;
}
bool isUnicodeType(uint8_t t) { return t == Type::NVarChar || t == Type::NChar || t == Type::NText; }
bool isBinaryType(uint8_t t) { return t == Type::BigVarBinary || t == Type::BigBinary || t == Type::Image; }
bool isUsLenType(uint8_t t)
{
    return t == Type::BigVarChar || t == Type::BigChar || t == Type::NVarChar || t == Type::NChar
        || t == Type::BigVarBinary || t == Type::BigBinary;
}
bool isLongLenType(uint8_t t) { return t == Type::Text || t == Type::NText || t == Type::Image; }

int fixedLength(uint8_t t)
{
    switch (t) {
    case Type::Int1:
    case Type::Bit:
        return 1;
    case Type::Int2:
        return 2;
    case Type::Int4:
    case Type::DateTim4:
    case Type::Flt4:
        return 4;
    case Type::DateTime:
    case Type::Flt8:
    case Type::Int8:
        return 8;
    default:
        return 0;
    }
}

ParamType readTypeInfo(ByteReader &r)
{
    ParamType t;
    t.type = r.u8("parameter type");
    if (const int n = fixedLength(t.type)) {
        t.maxLength = uint32_t(n);
        return t;
    }
    switch (t.type) {
    case Type::IntN:
    case Type::BitN:
    case Type::FltN:
    case Type::DateTimeN: {
        t.maxLength = r.u8("parameter length");
        const bool ok = t.type == Type::IntN   ? (t.maxLength == 1 || t.maxLength == 2 || t.maxLength == 4 || t.maxLength == 8)
            : t.type == Type::BitN             ? t.maxLength == 1
                                               : (t.maxLength == 4 || t.maxLength == 8);
        if (!ok)
            throw ProtocolError("parameter length " + std::to_string(t.maxLength) + " not valid for its type");
        return t;
    }
    default:
        break;
    }
    if (isUsLenType(t.type)) {
        t.maxLength = r.u16le("parameter length");
        t.plp = t.maxLength == 0xFFFF;
    } else if (isLongLenType(t.type)) {
        t.maxLength = r.u32le("parameter length");
    } else {
        throw ProtocolError("parameter data type " + std::to_string(t.type) + " not supported");
    }
    if (isCharType(t.type)) {
        r.need(5, "collation");
        std::memcpy(t.collation.data(), r.current(), 5);
        r.skip(5);
    }
    return t;
}

uint64_t u64le(ByteReader &r, const char *what)
{
    const uint64_t low = r.u32le(what);
    return low | uint64_t(r.u32le(what)) << 32;
}

// The bytes of a character or binary value; false for NULL. The message bounds what can come.
bool readBytes(ByteReader &r, const ParamType &t, std::vector<uint8_t> &out)
{
    if (t.plp) {
        const uint64_t total = u64le(r, "PLP length");
        if (total == PlpNull)
            return false;
        // Chunks up to a zero-length terminator; an unknown total (0xFF..FE) is allowed.
        for (;;) {
            const uint32_t chunk = r.u32le("PLP chunk");
            if (chunk == 0)
                break;
            r.need(chunk, "PLP chunk");
            out.insert(out.end(), r.current(), r.current() + chunk);
            r.skip(chunk);
        }
        return true;
    }
    size_t length = 0;
    if (isLongLenType(t.type)) {
        const uint32_t n = r.u32le("parameter value length");
        if (n == 0xFFFFFFFFu)
            return false;
        length = n;
    } else {
        const uint16_t n = r.u16le("parameter value length");
        if (n == NullLength)
            return false;
        if (n > t.maxLength)
            throw ProtocolError("parameter value longer than its declared length");
        length = n;
    }
    r.need(length, "parameter value");
    out.assign(r.current(), r.current() + length);
    r.skip(length);
    return true;
}

int64_t littleEndian(const uint8_t *p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    // Sign-extend the narrower integers; tinyint (one byte) is unsigned.
    if (n > 1 && n < 8 && (p[n - 1] & 0x80))
        v |= ~uint64_t(0) << (8 * n);
    return int64_t(v);
}

std::u16string numberText(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return std::u16string(buf, buf + std::strlen(buf));
}

Value readValue(ByteReader &r, const ParamType &t)
{
    size_t length = 0;
    if (const int n = fixedLength(t.type)) {
        length = size_t(n);
    } else if (t.type == Type::IntN || t.type == Type::BitN || t.type == Type::FltN || t.type == Type::DateTimeN) {
        length = r.u8("parameter value length");
        if (length == 0)
            return Value();
        if (length != t.maxLength)
            throw ProtocolError("parameter value length differs from its type's");
    } else {
        std::vector<uint8_t> bytes;
        if (!readBytes(r, t, bytes))
            return Value();
        if (isBinaryType(t.type))
            return bytes;
        std::u16string text;
        if (isUnicodeType(t.type)) {
            if (bytes.size() % 2)
                throw ProtocolError("Unicode parameter with an odd number of bytes");
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        } else {
            // Single-byte text in the server's collation (Latin-1 code page): each byte a character.
            for (uint8_t b : bytes)
                text.push_back(char16_t(b));
        }
        return text;
    }
    r.need(length, "parameter value");
    const uint8_t *p = r.current();
    r.skip(length);
    switch (t.type) {
    case Type::DateTime:
    case Type::DateTimeN:
        if (length == 8)
            return DateTimeValue{int32_t(littleEndian(p, 4) & 0xFFFFFFFF), uint32_t(littleEndian(p + 4, 4))};
        [[fallthrough]];
    case Type::DateTim4: {
        // smalldatetime: days since 1900 and minutes since midnight.
        const uint16_t days = uint16_t(p[0] | p[1] << 8);
        const uint16_t minutes = uint16_t(p[2] | p[3] << 8);
        return DateTimeValue{int32_t(days), uint32_t(minutes) * 60u * 300u};
    }
    case Type::Flt4:
    case Type::Flt8:
    case Type::FltN: {
        if (length == 4) {
            float f;
            std::memcpy(&f, p, 4);
            return numberText(f);
        }
        double d;
        std::memcpy(&d, p, 8);
        return numberText(d);
    }
    case Type::Bit:
    case Type::BitN:
        return int64_t(p[0] != 0);
    case Type::Int1:
        return int64_t(p[0]);
    default:
        return littleEndian(p, length);
    }
}

} // namespace

RpcRequest parseRpcRequest(const std::vector<uint8_t> &payload, uint32_t tdsVersion)
{
    const size_t start = hasAllHeaders(tdsVersion) ? allHeadersLength(payload) : 0;
    ByteReader r(payload.data() + start, payload.size() - start);
    RpcRequest request;
    const uint16_t nameLength = r.u16le("RPC name");
    if (nameLength == 0xFFFF)
        request.procId = r.u16le("RPC procedure id");
    else
        request.procName = r.utf16(nameLength, "RPC name");
    request.options = r.u16le("RPC option flags");
    while (r.remaining() > 0) {
        const uint8_t next = r.current()[0];
        // BatchFlag (0x80), NoExecFlag (0xFE) or 0xFF: another call follows.
        if (next == 0x80 || next == 0xFE || next == 0xFF)
            throw ProtocolError("several remote procedure calls in one request");
        if (request.params.size() == MaxRpcParameters) {
            request.tooManyParameters = true;
            request.params.clear();
            break;
        }
        RpcParam p;
        const uint8_t chars = r.u8("parameter name");
        p.name = r.utf16(chars, "parameter name");
        p.status = r.u8("parameter status");
        p.type = readTypeInfo(r);
        p.value = readValue(r, p.type);
        request.params.push_back(std::move(p));
    }
    return request;
}

ColumnType engineType(const ParamType &t)
{
    switch (t.type) {
    case Type::Int1:
    case Type::Int2:
    case Type::Bit:
    case Type::BitN:
        return {ColumnType::SmallInt, 0, true};
    case Type::Int4:
        return {ColumnType::Int, 0, true};
    case Type::Int8:
        return {ColumnType::BigInt, 0, true};
    case Type::IntN:
        return {t.maxLength == 8 ? ColumnType::BigInt : t.maxLength == 4 ? ColumnType::Int : ColumnType::SmallInt, 0, true};
    case Type::DateTime:
    case Type::DateTim4:
    case Type::DateTimeN:
        return {ColumnType::DateTime, 0, true};
    default:
        break;
    }
    if (isBinaryType(t.type))
        return {ColumnType::VarBinary, t.plp || isLongLenType(t.type) ? 0 : int(t.maxLength), true};
    const int chars = t.plp || isLongLenType(t.type) ? 0 : int(isUnicodeType(t.type) ? t.maxLength / 2 : t.maxLength);
    return {ColumnType::NVarChar, chars, true};
}

void writeReturnStatus(ByteWriter &out, int32_t status)
{
    out.u8(Token::ReturnStatus);
    out.u32le(uint32_t(status));
}

namespace {

void writePlp(ByteWriter &out, const std::vector<uint8_t> &bytes)
{
    out.u64le(bytes.size());
    if (!bytes.empty()) {
        out.u32le(uint32_t(bytes.size()));
        out.bytes(bytes);
    }
    out.u32le(0); // terminator
}

} // namespace

void writeReturnValue(ByteWriter &out, uint32_t tdsVersion, uint16_t ordinal, const RpcParam &param, const Value &value)
{
    out.u8(Token::ReturnValue);
    out.u16le(ordinal);
    out.bVarChar(param.name);
    out.u8(0x01); // an output parameter
    if (hasLongCounts(tdsVersion))
        out.u32le(0); // user type
    else
        out.u16le(0);
    out.u16le(0x0001); // flags: nullable
    const bool null = std::holds_alternative<std::monostate>(value);
    const ParamType &t = param.type;

    // Integers, bit, datetime and float go back in their nullable forms, sized as they came.
    const uint8_t size = uint8_t(t.maxLength);
    auto nullable = [&](uint8_t type) {
        out.u8(type);
        out.u8(size);
        if (null) {
            out.u8(0);
            return false;
        }
        out.u8(size);
        return true;
    };
    switch (t.type) {
    case Type::Int1:
    case Type::Int2:
    case Type::Int4:
    case Type::Int8:
    case Type::IntN: {
        if (!nullable(Type::IntN))
            return;
        const int64_t *i = std::get_if<int64_t>(&value);
        const uint64_t n = uint64_t(i ? *i : 0);
        for (int k = 0; k < size; ++k)
            out.u8(uint8_t(n >> (8 * k)));
        return;
    }
    case Type::Bit:
    case Type::BitN: {
        if (!nullable(Type::BitN))
            return;
        const int64_t *i = std::get_if<int64_t>(&value);
        out.u8(i && *i != 0 ? 1 : 0);
        return;
    }
    case Type::DateTime:
    case Type::DateTim4:
    case Type::DateTimeN: {
        if (!nullable(Type::DateTimeN))
            return;
        const DateTimeValue *d = std::get_if<DateTimeValue>(&value);
        const DateTimeValue dt = d ? *d : DateTimeValue{};
        if (size == 8) {
            out.u32le(uint32_t(dt.days));
            out.u32le(dt.ticks);
        } else {
            out.u16le(uint16_t(dt.days));
            out.u16le(uint16_t(dt.ticks / (60u * 300u)));
        }
        return;
    }
    case Type::Flt4:
    case Type::Flt8:
    case Type::FltN: {
        if (!nullable(Type::FltN))
            return;
        const std::u16string text = valueText(value);
        const double d = std::strtod(std::string(text.begin(), text.end()).c_str(), nullptr);
        if (size == 4) {
            const float f = float(d);
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.bytes(b, 4);
        } else {
            uint8_t b[8];
            std::memcpy(b, &d, 8);
            out.bytes(b, 8);
        }
        return;
    }
    default:
        break;
    }

    // Character and binary values: the declared type, cut to its length; text, ntext and image
    // go back as their (max) successors where the version has them.
    std::vector<uint8_t> bytes;
    if (!null) {
        if (isBinaryType(t.type)) {
            if (auto b = std::get_if<SharedBytes>(&value))
                bytes = *b;
        } else {
            const std::u16string text = valueText(value);
            for (char16_t c : text) {
                if (isUnicodeType(t.type)) {
                    bytes.push_back(uint8_t(c));
                    bytes.push_back(uint8_t(c >> 8));
                } else {
                    bytes.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?'));
                }
            }
        }
    }
    const bool longType = isLongLenType(t.type);
    const bool plp = t.plp || (longType && hasAllHeaders(tdsVersion));
    uint8_t type = t.type;
    if (longType)
        type = t.type == Type::Image ? Type::BigVarBinary : t.type == Type::NText ? Type::NVarChar : Type::BigVarChar;
    const uint16_t maxLength = plp ? 0xFFFF : longType ? 8000 : uint16_t(t.maxLength);
    if (!plp && bytes.size() > maxLength)
        bytes.resize(maxLength - (isUnicodeType(type) ? maxLength % 2 : 0));
    out.u8(type);
    out.u16le(maxLength);
    if (isCharType(type)) {
        const bool hasCollation = t.collation != std::array<uint8_t, 5>{};
        out.bytes(hasCollation ? t.collation.data() : DefaultCollation.data(), 5);
    }
    if (plp) {
        if (null)
            out.u64le(PlpNull);
        else
            writePlp(out, bytes);
        return;
    }
    if (null) {
        out.u16le(NullLength);
        return;
    }
    out.u16le(uint16_t(bytes.size()));
    out.bytes(bytes);
}

} // namespace sim::tds
