#include "sim/tds/RpcValues.h"

#include "sim/tds/ProtocolError.h"
#include "sim/tds/Tokens.h"
#include "sim/values/DateTime2.h"

#include <cstring>

namespace sim::tds {

namespace {

namespace Type = DataType;

constexpr uint64_t PlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr uint16_t NullLength = 0xFFFF;

bool isCharType(uint8_t t)
{
    return t == Type::BigVarChar || t == Type::BigChar || t == Type::NVarChar || t == Type::NChar || t == Type::Text
        || t == Type::NText || t == Type::VarChar || t == Type::Char;
}
bool isUnicodeType(uint8_t t) { return t == Type::NVarChar || t == Type::NChar || t == Type::NText; }
bool isBinaryType(uint8_t t)
{
    return t == Type::BigVarBinary || t == Type::BigBinary || t == Type::Image || t == Type::VarBinary || t == Type::Binary;
}
bool isUsLenType(uint8_t t)
{
    return t == Type::BigVarChar || t == Type::BigChar || t == Type::NVarChar || t == Type::NChar || t == Type::BigVarBinary
        || t == Type::BigBinary;
}
bool isByteLenType(uint8_t t) { return t == Type::VarChar || t == Type::Char || t == Type::VarBinary || t == Type::Binary; }
bool isLongLenType(uint8_t t) { return t == Type::Text || t == Type::NText || t == Type::Image; }
bool isDecimalType(uint8_t t) { return t == Type::DecimalN || t == Type::NumericN || t == Type::Decimal || t == Type::Numeric; }
bool isScaledTime(uint8_t t) { return t == Type::TimeN || t == Type::DateTime2N || t == Type::DateTimeOffsetN; }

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
    case Type::Money4:
        return 4;
    case Type::DateTime:
    case Type::Flt8:
    case Type::Int8:
    case Type::Money:
        return 8;
    default:
        return 0;
    }
}

bool validNullableLength(uint8_t t, uint32_t n)
{
    switch (t) {
    case Type::IntN: return n == 1 || n == 2 || n == 4 || n == 8;
    case Type::BitN: return n == 1;
    case Type::FltN:
    case Type::DateTimeN:
    case Type::MoneyN: return n == 4 || n == 8;
    case Type::Guid: return n == 16;
    default: return false;
    }
}

void readCollation(ByteReader &r, ParamType &t)
{
    r.need(5, "collation");
    std::memcpy(t.collation.data(), r.current(), 5);
    r.skip(5);
}

// xml's TYPE_INFO: whether a schema collection is named, and its names.
void readXmlInfo(ByteReader &r, ParamType &t)
{
    t.plp = true;
    if (r.u8("xml schema present") == 0)
        return;
    r.skip(r.u8("xml database name") * 2u, "xml database name");
    r.skip(r.u8("xml owning schema") * 2u, "xml owning schema");
    r.skip(r.u16le("xml schema collection") * 2u, "xml schema collection");
}

uint64_t u64le(ByteReader &r, const char *what)
{
    const uint64_t low = r.u32le(what);
    return low | uint64_t(r.u32le(what)) << 32;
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

uint64_t unsignedLittle(const uint8_t *p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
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
    } else if (isByteLenType(t.type)) {
        const uint8_t n = r.u8("parameter value length");
        if (n == 0xFF)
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

Value textValue(const ParamType &t, const std::vector<uint8_t> &bytes)
{
    if (isBinaryType(t.type))
        return bytes;
    std::u16string text;
    if (isUnicodeType(t.type) || t.type == Type::Xml) {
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

// time's bytes in units of 10^-scale seconds, as 100 ns ticks.
int64_t timeTicks(const uint8_t *p, size_t n, uint8_t scale)
{
    int64_t units = int64_t(unsignedLittle(p, n));
    for (int i = scale; i < 7; ++i)
        units *= 10;
    return units;
}

uint8_t timeLength(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// A fixed-width value's bytes as the engine holds it.
Value fixedValue(const ParamType &t, const uint8_t *p, size_t length)
{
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
            return double(f);
        }
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    case Type::Money:
    case Type::Money4:
    case Type::MoneyN: {
        // money: the high four bytes first; smallmoney: four bytes. Units of 1/10,000.
        const int64_t units = length == 4 ? littleEndian(p, 4) : int64_t((uint64_t(uint32_t(littleEndian(p, 4))) << 32) | uint32_t(littleEndian(p + 4, 4)));
        return BoxedDecimal(DecimalValue{Int128(units), 4});
    }
    case Type::Guid: {
        GuidValue g;
        std::memcpy(g.bytes, p, 16);
        return BoxedGuid(g);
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

Value decimalValue(const ParamType &t, const uint8_t *p, size_t length)
{
    UInt128 magnitude = 0;
    for (size_t i = length; i-- > 1;)
        magnitude = (magnitude << 8) | p[i];
    const Int128 v = static_cast<Int128>(magnitude);
    return BoxedDecimal(DecimalValue{p[0] == 0 ? -v : v, t.scale});
}

Value dateTimeValue(const ParamType &t, const uint8_t *p, size_t length)
{
    if (t.type == Type::DateN)
        return DateTime2Value{int64_t(unsignedLittle(p, 3)) * TicksPerDay};
    const size_t timeBytes = timeLength(t.scale);
    if (length < timeBytes)
        throw ProtocolError("time value shorter than its scale");
    const int64_t ofDay = timeTicks(p, timeBytes, t.scale);
    if (t.type == Type::TimeN)
        return DateTime2Value{ofDay};
    const int64_t days = int64_t(unsignedLittle(p + timeBytes, 3));
    const int64_t utc = days * TicksPerDay + ofDay;
    if (t.type == Type::DateTime2N)
        return DateTime2Value{utc};
    const int16_t offset = int16_t(p[timeBytes + 3] | p[timeBytes + 4] << 8);
    return BoxedDateTimeOffset(DateTimeOffsetValue{utc, offset});
}

// The length a value of the nullable or date types must have, 0 for none to check.
size_t expectedLength(const ParamType &t)
{
    if (t.type == Type::DateN)
        return 3;
    if (t.type == Type::TimeN)
        return timeLength(t.scale);
    if (t.type == Type::DateTime2N)
        return timeLength(t.scale) + 3u;
    if (t.type == Type::DateTimeOffsetN)
        return timeLength(t.scale) + 5u;
    if (isDecimalType(t.type))
        return 0;
    return t.maxLength;
}

Value variantValue(ByteReader &r);

} // namespace

ParamType readTypeInfo(ByteReader &r, bool withCollation)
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
    case Type::DateTimeN:
    case Type::MoneyN:
    case Type::Guid:
        t.maxLength = r.u8("parameter length");
        if (!validNullableLength(t.type, t.maxLength))
            throw ProtocolError("parameter length " + std::to_string(t.maxLength) + " not valid for its type");
        return t;
    case Type::DecimalN:
    case Type::NumericN:
    case Type::Decimal:
    case Type::Numeric:
        t.maxLength = r.u8("parameter length");
        t.precision = r.u8("decimal precision");
        t.scale = r.u8("decimal scale");
        if (t.precision < 1 || t.precision > 38 || t.scale > t.precision || t.maxLength < 2 || t.maxLength > 17)
            throw ProtocolError("decimal parameter with a precision, scale or length out of range");
        return t;
    case Type::DateN:
        t.maxLength = 3;
        return t;
    case Type::TimeN:
    case Type::DateTime2N:
    case Type::DateTimeOffsetN:
        t.scale = r.u8("time scale");
        if (t.scale > 7)
            throw ProtocolError("time scale above 7");
        return t;
    case Type::Xml:
        readXmlInfo(r, t);
        return t;
    case Type::Variant:
        t.maxLength = r.u32le("variant length");
        return t;
    default:
        break;
    }
    if (isUsLenType(t.type)) {
        t.maxLength = r.u16le("parameter length");
        t.plp = t.maxLength == 0xFFFF;
    } else if (isByteLenType(t.type)) {
        t.maxLength = r.u8("parameter length");
    } else if (isLongLenType(t.type)) {
        t.maxLength = r.u32le("parameter length");
    } else {
        throw UnknownDataType{t.type};
    }
    if (isCharType(t.type) && withCollation)
        readCollation(r, t);
    return t;
}

Value readValue(ByteReader &r, const ParamType &t)
{
    if (t.type == Type::Variant)
        return variantValue(r);
    size_t length = 0;
    if (const int n = fixedLength(t.type)) {
        length = size_t(n);
    } else if (isDecimalType(t.type) || isScaledTime(t.type) || t.type == Type::DateN || validNullableLength(t.type, t.maxLength)) {
        length = r.u8("parameter value length");
        if (length == 0)
            return Value();
        const size_t expected = expectedLength(t);
        if ((expected && length != expected) || (isDecimalType(t.type) && (length < 2 || length > 17)))
            throw ProtocolError("parameter value length differs from its type's");
    } else {
        std::vector<uint8_t> bytes;
        if (!readBytes(r, t, bytes))
            return Value();
        return textValue(t, bytes);
    }
    r.need(length, "parameter value");
    const uint8_t *p = r.current();
    r.skip(length);
    if (isDecimalType(t.type))
        return decimalValue(t, p, length);
    if (isScaledTime(t.type) || t.type == Type::DateN)
        return dateTimeValue(t, p, length);
    return fixedValue(t, p, length);
}

namespace {

// A sql_variant: its whole length, then the base type, its properties and the data (2.2.5.5.4).
Value variantValue(ByteReader &r)
{
    const uint32_t total = r.u32le("variant length");
    if (total == 0)
        return Value();
    if (total < 2)
        throw ProtocolError("variant shorter than its header");
    r.need(total, "variant value");
    ByteReader v(r.current(), total);
    r.skip(total);
    ParamType t;
    t.type = v.u8("variant base type");
    const uint8_t props = v.u8("variant properties");
    if (isDecimalType(t.type)) {
        t.precision = v.u8("variant precision");
        t.scale = v.u8("variant scale");
        const size_t n = v.remaining();
        v.need(n, "variant decimal");
        return decimalValue(t, v.current(), n);
    }
    if (isScaledTime(t.type))
        t.scale = v.u8("variant scale");
    else
        v.skip(props, "variant properties");
    const size_t n = v.remaining();
    v.need(n, "variant data");
    if (isCharType(t.type) || isBinaryType(t.type))
        return textValue(t, std::vector<uint8_t>(v.current(), v.current() + n));
    if (isScaledTime(t.type) || t.type == Type::DateN)
        return dateTimeValue(t, v.current(), n);
    if (n == 0 || n > 16)
        throw ProtocolError("variant data of a length its type does not have");
    return fixedValue(t, v.current(), n);
}

} // namespace

} // namespace sim::tds
