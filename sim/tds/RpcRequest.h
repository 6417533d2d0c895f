#pragma once

// RPC requests (packet type 3, MS-TDS 2.2.6.6): the calls of a message, each with its procedure,
// option flags and parameters, each parameter with the TYPE_INFO it came with, so that an output
// parameter goes back in the type the client declared it in.

#include "sim/engine/Engine.h"
#include "sim/tds/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::tds {

// Well-known procedure ids a client may send instead of a name (MS-TDS 2.2.6.6, ProcID).
namespace ProcId {
constexpr uint16_t ExecuteSql = 10; // sp_executesql
}

// The part of TYPE_INFO the server reads values with and answers in.
struct ParamType
{
    uint8_t type = 0;
    uint32_t maxLength = 0;             // INTN and the like: the value's size; strings: bytes
    bool plp = false;                   // (max) types: the value comes in chunks
    std::array<uint8_t, 5> collation{}; // character types
    uint8_t precision = 0;              // decimal and numeric
    uint8_t scale = 0;                  // decimal, numeric, time, datetime2, datetimeoffset
};

struct RpcParam
{
    std::u16string name; // as sent, with its "@"; may be empty
    uint8_t status = 0;  // fByRefValue 0x01, fDefaultValue 0x02
    ParamType type;
    Value value;
    bool byRef() const { return status & 0x01; }
    bool byDefault() const { return status & 0x02; }
};

// As SQL Server: a call with more parameters is refused (error 8003), the rest left unread.
constexpr size_t MaxRpcParameters = 2100;

// A parameter of a data type the server cannot read (its length rules unknown): the call is
// answered with error 8009 and the rest of the message is not read.
struct UnknownParameterType
{
    size_t ordinal = 0; // from 1
    std::u16string name;
    uint8_t type = 0;
};

struct RpcRequest
{
    std::u16string procName; // empty when called by id
    uint16_t procId = 0;
    uint16_t options = 0;
    std::vector<RpcParam> params;
    bool tooManyParameters = false;
    bool noExec = false; // NoExecFlag before it: answered, not run
    std::optional<UnknownParameterType> unknownType;
};

// Every call of the message, split at BatchFlag (0x80; 0xFF before TDS 7.2) and NoExecFlag
// (0xFE). ALL_HEADERS is read in every version that may carry them (a 7.1 client may send them as
// a 7.2 one does). Throws ProtocolError on anything malformed; a data type the server does not
// read ends the list with that call (unknownType).
std::vector<RpcRequest> parseRpcRequests(const std::vector<uint8_t> &payload, uint32_t tdsVersion);
// The first call of the message.
RpcRequest parseRpcRequest(const std::vector<uint8_t> &payload, uint32_t tdsVersion);

// The engine's view of a parameter's type.
ColumnType engineType(const ParamType &type);

// RETURNSTATUS (0x79): the procedure's return value.
void writeReturnStatus(ByteWriter &out, int32_t status);
// RETURNVALUE (0xAC): an output parameter, in the type it was sent in.
void writeReturnValue(ByteWriter &out, uint32_t tdsVersion, uint16_t ordinal, const RpcParam &param, const Value &value);

} // namespace sim::tds
