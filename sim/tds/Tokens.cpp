#include "sim/tds/Tokens.h"

#include "sim/tds/ColumnEncoding.h"
#include "sim/tds/TdsVersion.h"
#include "sim/text/Text.h"
#include "sim/values/DateTime2.h"
#include "sim/values/Decimal.h"
#include "sim/values/Guid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::tds {

std::u16string valueText(const Value &v)
{
    if (auto s = std::get_if<SharedText>(&v))
        return *s;
    if (auto i = std::get_if<int64_t>(&v)) {
        const std::string digits = std::to_string(*i);
        return std::u16string(digits.begin(), digits.end());
    }
    if (auto d = std::get_if<double>(&v)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return toUtf16(buf);
    }
    if (auto d = std::get_if<BoxedDecimal>(&v))
        return formatDecimal(d->get());
    if (auto g = std::get_if<BoxedGuid>(&v))
        return formatGuid(g->get());
    if (auto d = std::get_if<DateTime2Value>(&v))
        return formatDateTime2(*d, 7);
    if (auto d = std::get_if<BoxedDateTimeOffset>(&v))
        return formatDateTimeOffset(d->get(), 7);
    return {};
}

namespace {

constexpr int MaxUnicodeChars = 4000;
constexpr int MaxBinaryBytes = 8000;
constexpr size_t MaxMessageChars = 4000;

bool isNull(const Value &v) { return std::holds_alternative<std::monostate>(v); }

std::u16string asText(const Value &v) { return valueText(v); }

size_t textSize(const Value &v)
{
    if (auto s = std::get_if<SharedText>(&v))
        return s->size();
    return asText(v).size();
}

size_t byteSize(const Value &v)
{
    if (auto b = std::get_if<SharedBytes>(&v))
        return b->size();
    return 0;
}

bool isUnicode(ColumnType::Kind k) { return k == ColumnType::NChar || k == ColumnType::NVarChar; }
bool isBinary(ColumnType::Kind k) { return k == ColumnType::Binary || k == ColumnType::VarBinary; }

int fixedSize(ColumnType::Kind k)
{
    switch (k) {
    case ColumnType::SmallInt:
        return 2;
    case ColumnType::Int:
        return 4;
    case ColumnType::BigInt:
    case ColumnType::DateTime:
        return 8;
    default:
        return 0;
    }
}

} // namespace

std::vector<WireColumn> wireColumns(const ResultSet &result, uint32_t version)
{
    std::vector<WireColumn> columns;
    columns.reserve(result.columns.size());
    // What each column needs of the values: whether it must say nullable, and the longest value
    // of a sized column without a declared length. One pass over the rows, each row read once
    // (a full process list is far larger than the processor's caches).
    std::vector<uint8_t> measured;
    std::vector<size_t> longest(result.columns.size(), 0);
    for (const Column &col : result.columns) {
        const bool sized = isUnicode(col.type.kind) || isBinary(col.type.kind);
        measured.push_back(uint8_t(sized && col.type.length == 0));
        columns.push_back(WireColumn{col.name, col.type.kind, col.type.length, col.type.nullable, col.type.precision, col.type.scale,
                                     col.type.kind});
    }
    for (const auto &row : result.rows) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c >= row.size() || isNull(row[c])) {
                columns[c].nullable = true;
                continue;
            }
            if (measured[c])
                longest[c] = std::max(longest[c], isUnicode(columns[c].kind) ? textSize(row[c]) : byteSize(row[c]));
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        WireColumn &w = columns[c];
        const bool sized = isUnicode(w.kind) || isBinary(w.kind);
        const int limit = isUnicode(w.kind) ? MaxUnicodeChars : MaxBinaryBytes;
        // A column without a declared length gets the longest value's, as a computed column does.
        if (measured[c])
            w.length = int(std::max<size_t>(1, longest[c]));
        if (sized && w.length != ColumnType::Max)
            w.length = std::min(w.length, limit);
        downlevel(w, version);
    }
    return columns;
}

void TokenWriter::loginAck(uint32_t tdsVersion, const std::u16string &progName, uint8_t major, uint8_t minor,
                           uint16_t build)
{
    m_out.u8(Token::LoginAck);
    const size_t lengthPos = m_out.size();
    m_out.u16le(0);
    m_out.u8(1);              // interface: SQL_TSQL
    // The one field of the token in network order; 7.0 is 0x07000000 here (0x70000000 in LOGIN7).
    m_out.u32be(tdsVersion == TdsVersion::V7_0 ? 0x07000000u : tdsVersion);
    m_out.bVarChar(progName);
    m_out.u8(major);
    m_out.u8(minor);
    m_out.u8(uint8_t(build >> 8));
    m_out.u8(uint8_t(build));
    m_out.patchU16le(lengthPos, uint16_t(m_out.size() - lengthPos - 2));
}

void TokenWriter::envChange(uint8_t type, const std::u16string &newValue, const std::u16string &oldValue)
{
    m_out.u8(Token::EnvChange);
    const size_t lengthPos = m_out.size();
    m_out.u16le(0);
    m_out.u8(type);
    m_out.bVarChar(newValue);
    m_out.bVarChar(oldValue);
    m_out.patchU16le(lengthPos, uint16_t(m_out.size() - lengthPos - 2));
}

void TokenWriter::envChangeBytes(uint8_t type, const std::vector<uint8_t> &newValue, const std::vector<uint8_t> &oldValue)
{
    m_out.u8(Token::EnvChange);
    m_out.u16le(uint16_t(1 + 1 + newValue.size() + 1 + oldValue.size()));
    m_out.u8(type);
    m_out.u8(uint8_t(newValue.size())); // B_VARBYTE
    m_out.bytes(newValue);
    m_out.u8(uint8_t(oldValue.size()));
    m_out.bytes(oldValue);
}

void TokenWriter::envChangeCollation(const std::array<uint8_t, 5> &collation)
{
    m_out.u8(Token::EnvChange);
    m_out.u16le(1 + 1 + 5 + 1);
    m_out.u8(EnvChangeType::SqlCollation);
    m_out.u8(5); // new value: B_VARBYTE
    m_out.bytes(collation.data(), collation.size());
    m_out.u8(0); // old value: none
}

void TokenWriter::message(const ServerMessage &message, const std::u16string &serverName)
{
    m_out.u8(message.isError ? Token::Error : Token::Info);
    const size_t lengthPos = m_out.size();
    m_out.u16le(0);
    m_out.u32le(uint32_t(message.number));
    m_out.u8(message.state);
    m_out.u8(message.severity);
    const size_t chars = std::min(message.text.size(), MaxMessageChars);
    m_out.u16le(uint16_t(chars));
    m_out.utf16(message.text, chars);
    m_out.bVarChar(serverName);
    m_out.bVarChar(message.procName);
    if (hasLongCounts(m_version))
        m_out.u32le(uint32_t(message.line));
    else
        m_out.u16le(uint16_t(message.line));
    m_out.patchU16le(lengthPos, uint16_t(m_out.size() - lengthPos - 2));
}

void TokenWriter::done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount)
{
    m_out.u8(token);
    m_out.u16le(status);
    m_out.u16le(curCmd);
    if (hasLongCounts(m_version))
        m_out.u64le(rowCount);
    else
        m_out.u32le(uint32_t(rowCount));
}

void TokenWriter::colMetadata(const std::vector<WireColumn> &columns)
{
    m_out.u8(Token::ColMetadata);
    m_out.u16le(uint16_t(columns.size()));
    for (const WireColumn &c : columns) {
        if (hasLongCounts(m_version))
            m_out.u32le(0); // user type
        else
            m_out.u16le(0);
        // Flags: fNullable, and usUpdateable "unknown" as for a computed result.
        m_out.u16le(uint16_t((c.nullable ? 0x0001 : 0) | 0x0008));
        writeTypeInfo(m_out, c, m_version);
        writeTableName(m_out, c, m_version);
        m_out.bVarChar(toUtf16(c.name));
    }
}

// The sized character and binary types here (most of what a process row holds); every other
// type, and the (max) ones, ColumnEncoding's.
void TokenWriter::value(const WireColumn &c, const Value &v, bool nullAllowed)
{
    const bool null = nullAllowed && isNull(v);
    if (c.length == ColumnType::Max || !(isUnicode(c.kind) || isBinary(c.kind))) {
        writeColumnValue(m_out, c, v, nullAllowed);
        return;
    }
    switch (c.kind) {
    case ColumnType::NChar:
    case ColumnType::NVarChar: {
        if (null) {
            m_out.u16le(0xFFFF);
            return;
        }
        // Written in place, with no copy of the value: most of a process row is text.
        const auto *held = std::get_if<SharedText>(&v);
        const std::u16string converted = held ? std::u16string() : asText(v);
        const std::u16string &s = held ? held->str() : converted;
        const size_t width = size_t(c.length);
        const size_t chars = std::min(s.size(), width);
        // fixed width: blank-padded, as the server stores it
        const size_t blanks = c.kind == ColumnType::NChar ? width - chars : 0;
        m_out.u16le(uint16_t(2 * (chars + blanks)));
        m_out.utf16(s.data(), chars);
        m_out.repeat16(u' ', blanks);
        return;
    }
    case ColumnType::Binary:
    case ColumnType::VarBinary: {
        if (null) {
            m_out.u16le(0xFFFF);
            return;
        }
        static const std::vector<uint8_t> noBytes;
        const auto *held = std::get_if<SharedBytes>(&v);
        const std::vector<uint8_t> &b = held ? held->bytes() : noBytes;
        const size_t width = size_t(c.length);
        const size_t n = std::min(b.size(), width);
        const size_t fill = c.kind == ColumnType::Binary ? width - n : 0;
        m_out.u16le(uint16_t(n + fill));
        m_out.bytes(b.data(), n);
        m_out.zeros(fill);
        return;
    }
    default:
        return;
    }
}

void TokenWriter::row(const std::vector<WireColumn> &columns, const std::vector<Value> &values)
{
    if (hasNbcRow(m_version)) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i >= values.size() || isNull(values[i])) {
                nbcRow(columns, values);
                return;
            }
        }
    }
    plainRow(columns, values);
}

namespace {

// A ROW whose values are all of their columns' own kinds (or null where the column allows it),
// written in one piece: its size first, then every field through one pointer. A process row is
// thirty values and two kilobytes, and a call and a size check for every field of every value
// cost more than the copying. The bytes are those TokenWriter::value writes.
class RowPiece
{
public:
    // False when a value needs the general way (a conversion, or a null the column does not allow).
    bool measure(const std::vector<WireColumn> &columns, const std::vector<Value> &values)
    {
        if (values.size() < columns.size())
            return false;
        m_size = 1;
        for (size_t i = 0; i < columns.size(); ++i) {
            const WireColumn &c = columns[i];
            const Value &v = values[i];
            const bool null = isNull(v);
            if ((null && !c.nullable) || c.length == ColumnType::Max)
                return false;
            switch (c.kind) {
            case ColumnType::SmallInt:
            case ColumnType::Int:
            case ColumnType::BigInt:
                if (!null && !std::holds_alternative<int64_t>(v))
                    return false;
                m_size += (c.nullable ? 1 : 0) + (null ? 0 : size_t(fixedSize(c.kind)));
                break;
            case ColumnType::DateTime:
                if (!null && !std::holds_alternative<DateTimeValue>(v))
                    return false;
                m_size += (c.nullable ? 1 : 0) + (null ? 0 : 8);
                break;
            case ColumnType::NChar:
            case ColumnType::NVarChar:
                if (null) {
                    m_size += 2;
                } else if (const auto *s = std::get_if<SharedText>(&v)) {
                    const size_t width = size_t(c.length);
                    m_size += 2 + 2 * (c.kind == ColumnType::NChar ? width : std::min(s->size(), width));
                } else {
                    return false;
                }
                break;
            case ColumnType::Binary:
            case ColumnType::VarBinary:
                if (null) {
                    m_size += 2;
                } else if (const auto *b = std::get_if<SharedBytes>(&v)) {
                    const size_t width = size_t(c.length);
                    m_size += 2 + (c.kind == ColumnType::Binary ? width : std::min(b->size(), width));
                } else {
                    return false;
                }
                break;
            default:
                return false; // ColumnEncoding's types go the general way
            }
        }
        return true;
    }

    void write(ByteWriter &out, const std::vector<WireColumn> &columns, const std::vector<Value> &values) const
    {
        uint8_t *o = out.extend(m_size);
        *o++ = Token::Row;
        for (size_t i = 0; i < columns.size(); ++i) {
            const WireColumn &c = columns[i];
            const Value &v = values[i];
            const bool null = isNull(v);
            switch (c.kind) {
            case ColumnType::SmallInt:
            case ColumnType::Int:
            case ColumnType::BigInt: {
                const int size = fixedSize(c.kind);
                if (c.nullable)
                    *o++ = null ? 0 : uint8_t(size);
                if (!null)
                    little(o, uint64_t(std::get<int64_t>(v)), size);
                break;
            }
            case ColumnType::DateTime:
                if (c.nullable)
                    *o++ = null ? 0 : 8;
                if (!null) {
                    const DateTimeValue &d = std::get<DateTimeValue>(v);
                    little(o, uint32_t(d.days), 4);
                    little(o, d.ticks, 4);
                }
                break;
            case ColumnType::NChar:
            case ColumnType::NVarChar: {
                if (null) {
                    little(o, 0xFFFF, 2);
                    break;
                }
                const SharedText &s = std::get<SharedText>(v);
                const size_t width = size_t(c.length);
                const size_t chars = std::min(s.size(), width);
                const size_t blanks = c.kind == ColumnType::NChar ? width - chars : 0;
                little(o, 2 * (chars + blanks), 2);
                utf16(o, s.data(), chars);
                for (size_t left = blanks; left > 0;) {
                    static const std::u16string spaces(256, u' ');
                    const size_t step = std::min(left, spaces.size());
                    utf16(o, spaces.data(), step);
                    left -= step;
                }
                break;
            }
            case ColumnType::Binary:
            case ColumnType::VarBinary: {
                if (null) {
                    little(o, 0xFFFF, 2);
                    break;
                }
                const std::vector<uint8_t> &b = std::get<SharedBytes>(v);
                const size_t width = size_t(c.length);
                const size_t n = std::min(b.size(), width);
                const size_t fill = c.kind == ColumnType::Binary ? width - n : 0;
                little(o, n + fill, 2);
                if (n > 0)
                    std::memcpy(o, b.data(), n);
                o += n;
                std::memset(o, 0, fill);
                o += fill;
                break;
            }
            default:
                break; // measure() sends these the general way
            }
        }
    }

private:
    static void little(uint8_t *&o, uint64_t v, int size)
    {
        for (int k = 0; k < size; ++k)
            *o++ = uint8_t(v >> (8 * k));
    }
    static void utf16(uint8_t *&o, const char16_t *p, size_t n)
    {
        if (hostIsLittleEndian()) {
            if (n > 0)
                std::memcpy(o, p, 2 * n);
            o += 2 * n;
            return;
        }
        for (size_t k = 0; k < n; ++k)
            little(o, p[k], 2);
    }

    size_t m_size = 0;
};

} // namespace

void TokenWriter::plainRow(const std::vector<WireColumn> &columns, const std::vector<Value> &values)
{
    RowPiece piece;
    if (piece.measure(columns, values)) {
        piece.write(m_out, columns, values);
        return;
    }
    static const Value none;
    m_out.u8(Token::Row);
    for (size_t i = 0; i < columns.size(); ++i)
        value(columns[i], i < values.size() ? values[i] : none, columns[i].nullable);
}

void TokenWriter::nbcRow(const std::vector<WireColumn> &columns, const std::vector<Value> &values)
{
    static const Value none;
    m_out.u8(Token::NbcRow);
    // One bit per column, lowest bit first: set where the value is null and so left out.
    const size_t bitmapPos = m_out.size();
    m_out.zeros((columns.size() + 7) / 8);
    for (size_t i = 0; i < columns.size(); ++i) {
        const Value &v = i < values.size() ? values[i] : none;
        if (columns[i].nullable && isNull(v))
            m_out.data()[bitmapPos + i / 8] |= uint8_t(1u << (i % 8));
        else
            value(columns[i], v, false);
    }
}

} // namespace sim::tds
