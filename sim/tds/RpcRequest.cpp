#include "sim/tds/RpcRequest.h"

#include "sim/tds/ProtocolError.h"
#include "sim/tds/RpcValues.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

namespace sim::tds {

namespace {

namespace Type = DataType;

constexpr uint8_t BatchFlag = 0x80;
constexpr uint8_t BatchFlagBefore72 = 0xFF;
constexpr uint8_t NoExecFlag = 0xFE;

bool isSeparator(uint8_t b) { return b == BatchFlag || b == BatchFlagBefore72 || b == NoExecFlag; }

// One call's name (or id), flags and parameters, up to the next separator or the end.
RpcRequest readCall(ByteReader &r, uint32_t tdsVersion)
{
    RpcRequest request;
    const uint16_t nameLength = r.u16le("RPC name");
    if (nameLength == 0xFFFF)
        request.procId = r.u16le("RPC procedure id");
    else
        request.procName = r.utf16(nameLength, "RPC name");
    request.options = r.u16le("RPC option flags");
    while (r.remaining() > 0 && !isSeparator(r.current()[0])) {
        if (request.params.size() == MaxRpcParameters) {
            request.tooManyParameters = true;
            request.params.clear();
            break;
        }
        RpcParam p;
        const uint8_t chars = r.u8("parameter name");
        p.name = r.utf16(chars, "parameter name");
        p.status = r.u8("parameter status");
        try {
            p.type = readTypeInfo(r, hasCollations(tdsVersion));
        } catch (const UnknownDataType &unknown) {
            request.unknownType = UnknownParameterType{request.params.size() + 1, p.name, unknown.type};
            return request;
        }
        p.value = readValue(r, p.type);
        request.params.push_back(std::move(p));
    }
    return request;
}

} // namespace

std::vector<RpcRequest> parseRpcRequests(const std::vector<uint8_t> &payload, uint32_t tdsVersion)
{
    // A client that asked for 7.2 or later but was answered 7.1 sends ALL_HEADERS as with 7.2.
    const size_t start = hasAllHeaders(tdsVersion) || startsWithAllHeaders(payload) ? allHeadersLength(payload) : 0;
    ByteReader r(payload.data() + start, payload.size() - start);
    std::vector<RpcRequest> calls;
    bool noExec = false;
    for (;;) {
        RpcRequest call = readCall(r, tdsVersion);
        call.noExec = noExec;
        const bool stop = call.unknownType || call.tooManyParameters || r.remaining() == 0;
        calls.push_back(std::move(call));
        if (stop)
            break;
        // A separator, and a call after it unless it ends the message.
        noExec = r.u8("RPC separator") == NoExecFlag;
        if (r.remaining() == 0)
            break;
    }
    return calls;
}

RpcRequest parseRpcRequest(const std::vector<uint8_t> &payload, uint32_t tdsVersion)
{
    return parseRpcRequests(payload, tdsVersion).front();
}

ColumnType engineType(const ParamType &t)
{
    auto plain = [](ColumnType::Kind k) { return ColumnType{k, 0, true}; };
    switch (t.type) {
    case Type::Int1: return plain(ColumnType::TinyInt);
    case Type::Bit:
    case Type::BitN: return plain(ColumnType::Bit);
    case Type::Int2: return plain(ColumnType::SmallInt);
    case Type::Int4: return plain(ColumnType::Int);
    case Type::Int8: return plain(ColumnType::BigInt);
    case Type::IntN:
        return plain(t.maxLength == 8 ? ColumnType::BigInt : t.maxLength == 4 ? ColumnType::Int
                     : t.maxLength == 2 ? ColumnType::SmallInt : ColumnType::TinyInt);
    case Type::Flt4: return plain(ColumnType::Real);
    case Type::Flt8: return plain(ColumnType::Float);
    case Type::FltN: return plain(t.maxLength == 4 ? ColumnType::Real : ColumnType::Float);
    case Type::Money: return plain(ColumnType::Money);
    case Type::Money4: return plain(ColumnType::SmallMoney);
    case Type::MoneyN: return plain(t.maxLength == 4 ? ColumnType::SmallMoney : ColumnType::Money);
    case Type::DateTime: return plain(ColumnType::DateTime);
    case Type::DateTim4: return plain(ColumnType::SmallDateTime);
    case Type::DateTimeN: return plain(t.maxLength == 4 ? ColumnType::SmallDateTime : ColumnType::DateTime);
    case Type::DecimalN:
    case Type::NumericN:
    case Type::Decimal:
    case Type::Numeric: return ColumnType{ColumnType::Decimal, 0, true, t.precision, t.scale};
    case Type::Guid: return plain(ColumnType::UniqueIdentifier);
    case Type::DateN: return plain(ColumnType::Date);
    case Type::TimeN: return ColumnType{ColumnType::Time, 0, true, 0, t.scale};
    case Type::DateTime2N: return ColumnType{ColumnType::DateTime2, 0, true, 0, t.scale};
    case Type::DateTimeOffsetN: return ColumnType{ColumnType::DateTimeOffset, 0, true, 0, t.scale};
    case Type::Xml: return plain(ColumnType::Xml);
    case Type::Variant: return plain(ColumnType::SqlVariant);
    case Type::NText: return plain(ColumnType::NText);
    case Type::Text: return plain(ColumnType::Text);
    case Type::Image: return plain(ColumnType::Image);
    default: break;
    }
    const bool binary = t.type == Type::BigVarBinary || t.type == Type::BigBinary || t.type == Type::VarBinary || t.type == Type::Binary;
    if (binary)
        return {ColumnType::VarBinary, t.plp ? ColumnType::Max : int(t.maxLength), true};
    const bool unicode = t.type == Type::NVarChar || t.type == Type::NChar;
    return {ColumnType::NVarChar, t.plp ? ColumnType::Max : int(unicode ? t.maxLength / 2 : t.maxLength), true};
}

} // namespace sim::tds
