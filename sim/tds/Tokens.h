#pragma once

#include "sim/engine/Engine.h"
#include "sim/tds/Bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::tds {

namespace Token {
constexpr uint8_t ColMetadata = 0x81;
constexpr uint8_t Error = 0xAA;
constexpr uint8_t Info = 0xAB;
constexpr uint8_t LoginAck = 0xAD;
constexpr uint8_t Row = 0xD1;
constexpr uint8_t NbcRow = 0xD2;
constexpr uint8_t EnvChange = 0xE3;
constexpr uint8_t Done = 0xFD;
constexpr uint8_t DoneProc = 0xFE;
constexpr uint8_t DoneInProc = 0xFF;
constexpr uint8_t ReturnStatus = 0x79;
constexpr uint8_t ReturnValue = 0xAC;
}

namespace DoneStatus {
constexpr uint16_t Final = 0x0000;
constexpr uint16_t More = 0x0001;
constexpr uint16_t Error = 0x0002;
constexpr uint16_t InXact = 0x0004;
constexpr uint16_t Count = 0x0010;
constexpr uint16_t Attn = 0x0020;
constexpr uint16_t SrvError = 0x0100;
}

namespace EnvChangeType {
constexpr uint8_t Database = 1;
constexpr uint8_t Language = 2;
constexpr uint8_t PacketSize = 4;
constexpr uint8_t SqlCollation = 7;
constexpr uint8_t BeginTransaction = 8;
constexpr uint8_t CommitTransaction = 9;
constexpr uint8_t RollbackTransaction = 10;
}

// Data types on the wire (MS-TDS 2.2.5.4): those the server sends, and those a client's RPC
// parameters may come in.
namespace DataType {
constexpr uint8_t Int1 = 0x30;
constexpr uint8_t Bit = 0x32;
constexpr uint8_t Int2 = 0x34;
constexpr uint8_t Int4 = 0x38;
constexpr uint8_t DateTim4 = 0x3A;
constexpr uint8_t Flt4 = 0x3B;
constexpr uint8_t DateTime = 0x3D;
constexpr uint8_t Flt8 = 0x3E;
constexpr uint8_t Int8 = 0x7F;
constexpr uint8_t IntN = 0x26;
constexpr uint8_t BitN = 0x68;
constexpr uint8_t FltN = 0x6D;
constexpr uint8_t DateTimeN = 0x6F;
constexpr uint8_t BigVarBinary = 0xA5;
constexpr uint8_t BigVarChar = 0xA7;
constexpr uint8_t BigBinary = 0xAD;
constexpr uint8_t BigChar = 0xAF;
constexpr uint8_t NVarChar = 0xE7;
constexpr uint8_t NChar = 0xEF;
constexpr uint8_t Image = 0x22;
constexpr uint8_t Text = 0x23;
constexpr uint8_t NText = 0x63;
constexpr uint8_t Guid = 0x24;
constexpr uint8_t VarBinary = 0x25; // the one-byte-length types of before 7.0's BIG ones
constexpr uint8_t VarChar = 0x27;
constexpr uint8_t Binary = 0x2D;
constexpr uint8_t Char = 0x2F;
constexpr uint8_t Money4 = 0x7A;
constexpr uint8_t Money = 0x3C;
constexpr uint8_t MoneyN = 0x6E;
constexpr uint8_t Decimal = 0x37;
constexpr uint8_t Numeric = 0x3F;
constexpr uint8_t DecimalN = 0x6A;
constexpr uint8_t NumericN = 0x6C;
constexpr uint8_t DateN = 0x28;
constexpr uint8_t TimeN = 0x29;
constexpr uint8_t DateTime2N = 0x2A;
constexpr uint8_t DateTimeOffsetN = 0x2B;
constexpr uint8_t Variant = 0x62;
constexpr uint8_t Xml = 0xF1;
}

// A value as text: text as it is, an integer in decimal, anything else empty.
std::u16string valueText(const Value &v);

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case-, kana- and width-insensitive, sort id 52.
constexpr std::array<uint8_t, 5> DefaultCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

// A column as it goes on the wire: its length settled and its nullability widened to the rows.
struct WireColumn
{
    std::string name;
    ColumnType::Kind kind = ColumnType::Int;
    int length = 0; // ColumnType::Max for the (max) types
    bool nullable = false;
    uint8_t precision = 0;
    uint8_t scale = 0;
    ColumnType::Kind sourceKind = ColumnType::Int; // the engine's type, where the version takes another
};

// The columns as the version takes them (ColumnEncoding.h: downlevel).
std::vector<WireColumn> wireColumns(const ResultSet &result, uint32_t version = 0x74000004);

// Encodes tokens into a byte buffer, with the field widths of the negotiated TDS version.
class TokenWriter
{
public:
    explicit TokenWriter(uint32_t tdsVersion, ByteWriter &out) : m_version(tdsVersion), m_out(out) {}

    void loginAck(uint32_t tdsVersion, const std::u16string &progName, uint8_t major, uint8_t minor,
                  uint16_t build);
    void envChange(uint8_t type, const std::u16string &newValue, const std::u16string &oldValue);
    void envChangeCollation(const std::array<uint8_t, 5> &collation);
    // The transaction types' B_VARBYTE values (the 8-byte descriptor, or none).
    void envChangeBytes(uint8_t type, const std::vector<uint8_t> &newValue, const std::vector<uint8_t> &oldValue);
    void message(const ServerMessage &message, const std::u16string &serverName);
    void done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount);
    void colMetadata(const std::vector<WireColumn> &columns);
    // NBCROW where the version has it and the row holds a null, ROW otherwise.
    void row(const std::vector<WireColumn> &columns, const std::vector<Value> &values);
    void plainRow(const std::vector<WireColumn> &columns, const std::vector<Value> &values);
    void nbcRow(const std::vector<WireColumn> &columns, const std::vector<Value> &values);

private:
    void value(const WireColumn &column, const Value &v, bool nullAllowed);

    uint32_t m_version;
    ByteWriter &m_out;
};

} // namespace sim::tds
