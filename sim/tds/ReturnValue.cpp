// The tokens that end a procedure's answer besides DONEPROC: RETURNSTATUS and a RETURNVALUE for
// each output parameter, in the type the client sent it in.

#include "sim/tds/RpcRequest.h"

#include "sim/tds/ColumnEncoding.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

namespace sim::tds {

namespace {

namespace Type = DataType;

constexpr uint64_t PlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr uint16_t NullLength = 0xFFFF;

bool isUnicodeType(uint8_t t) { return t == Type::NVarChar || t == Type::NChar || t == Type::NText; }
bool isLongLenType(uint8_t t) { return t == Type::Text || t == Type::NText || t == Type::Image; }
bool isCharacterOrBinary(uint8_t t)
{
    return t == Type::BigVarChar || t == Type::BigChar || t == Type::NVarChar || t == Type::NChar || t == Type::BigVarBinary
        || t == Type::BigBinary || t == Type::VarChar || t == Type::Char || t == Type::VarBinary || t == Type::Binary || isLongLenType(t);
}
bool isBinaryType(uint8_t t)
{
    return t == Type::BigVarBinary || t == Type::BigBinary || t == Type::Image || t == Type::VarBinary || t == Type::Binary;
}

std::vector<uint8_t> characterBytes(const ParamType &t, const Value &value)
{
    std::vector<uint8_t> bytes;
    if (isBinaryType(t.type)) {
        if (auto b = std::get_if<SharedBytes>(&value))
            bytes = *b;
        return bytes;
    }
    for (char16_t c : valueText(value)) {
        if (isUnicodeType(t.type)) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        } else {
            bytes.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?'));
        }
    }
    return bytes;
}

// Character and binary values: the declared type, cut to its length; text, ntext and image go
// back as their (max) successors where the version has them, and the old one-byte-length types as
// their BIG ones.
void writeCharacterValue(ByteWriter &out, uint32_t tdsVersion, const ParamType &t, const Value &value)
{
    const bool null = std::holds_alternative<std::monostate>(value);
    std::vector<uint8_t> bytes = null ? std::vector<uint8_t>() : characterBytes(t, value);
    const bool longType = isLongLenType(t.type);
    const bool plp = t.plp || (longType && hasAllHeaders(tdsVersion));
    uint8_t type = t.type;
    if (longType)
        type = t.type == Type::Image ? Type::BigVarBinary : t.type == Type::NText ? Type::NVarChar : Type::BigVarChar;
    else if (t.type == Type::VarChar || t.type == Type::Char)
        type = t.type == Type::Char ? Type::BigChar : Type::BigVarChar;
    else if (t.type == Type::VarBinary || t.type == Type::Binary)
        type = t.type == Type::Binary ? Type::BigBinary : Type::BigVarBinary;
    const uint16_t maxLength = plp ? 0xFFFF : longType ? 8000 : uint16_t(t.maxLength);
    if (!plp && bytes.size() > maxLength)
        bytes.resize(maxLength - (isUnicodeType(type) ? maxLength % 2 : 0));
    out.u8(type);
    out.u16le(maxLength);
    if (!isBinaryType(type) && hasCollations(tdsVersion)) {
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

} // namespace

void writeReturnStatus(ByteWriter &out, int32_t status)
{
    out.u8(Token::ReturnStatus);
    out.u32le(uint32_t(status));
}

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
    if (isCharacterOrBinary(param.type.type)) {
        writeCharacterValue(out, tdsVersion, param.type, value);
        return;
    }
    // Every other type in its nullable form, sized as it came (MS-TDS 2.2.5.4).
    const ColumnType e = engineType(param.type);
    WireColumn c{std::string(), e.kind, e.length, true, e.precision, e.scale, e.kind};
    if (e.kind == ColumnType::Decimal && param.type.maxLength > 0)
        c.precision = e.precision; // the declared precision keeps the value's byte count
    downlevel(c, tdsVersion);
    writeTypeInfo(out, c, tdsVersion);
    writeColumnValue(out, c, value, true);
}

} // namespace sim::tds
