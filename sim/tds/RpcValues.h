#pragma once

// A parameter's TYPE_INFO and its value as an RPC request carries them (MS-TDS 2.2.5.4 to 2.2.5.6).

#include "sim/tds/Bytes.h"
#include "sim/tds/RpcRequest.h"

namespace sim::tds {

// Thrown for a type byte of no type the server reads: the caller answers it, the stream stays.
struct UnknownDataType
{
    uint8_t type;
};

// Throws ProtocolError for a length its type does not allow, UnknownDataType for an unknown type.
// Character types carry a collation from TDS 7.1 on.
ParamType readTypeInfo(ByteReader &r, bool withCollation);
Value readValue(ByteReader &r, const ParamType &t);

} // namespace sim::tds
