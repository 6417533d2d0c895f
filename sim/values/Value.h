#pragma once

// The simulator's vocabulary: the column types the server sends, the values its rows hold and the
// result sets they make. Everything below the engine (the language, the evaluation, the model) and
// the network side speak of values in these words; none of them needs the engine for it.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sim {

// Column types as the real server sends them for what the simulator serves.
struct ColumnType
{
    enum Kind {
        SmallInt,  // 2 bytes
        Int,       // 4 bytes
        BigInt,    // 8 bytes
        NChar,     // fixed width; length in characters
        NVarChar,  // variable width; length in characters (Max: nvarchar(max))
        Binary,    // fixed width; length in bytes
        VarBinary, // variable width; length in bytes (Max: varbinary(max))
        DateTime,  // 8-byte datetime
        TinyInt,   // 1 byte, 0 to 255
        Bit,
        Real,      // 4-byte float
        Float,     // 8-byte float
        Decimal,   // decimal and numeric: precision and scale
        Money,     // 8 bytes, four decimals
        SmallMoney, // 4 bytes, four decimals
        SmallDateTime, // days since 1900 and minutes
        UniqueIdentifier,
        Date,      // days since 0001-01-01 (SQL Server 2008 on)
        Time,      // time of day with a scale of 0 to 7 decimals of the second
        DateTime2, // date and time of day, the scale as Time's
        DateTimeOffset, // a datetime2 with its offset from UTC in minutes
        NText,     // the long types of before (max): ntext, text, image
        Text,
        Image,
        Xml,
        SqlVariant, // a value with its own base type, which the value itself tells
    };
    static constexpr int Max = -1; // the length of a (max) type
    Kind kind = Int;
    int length = 0;        // characters for NChar/NVarChar, bytes for Binary/VarBinary
    bool nullable = false;
    uint8_t precision = 0; // Decimal: 1 to 38
    uint8_t scale = 0;     // Decimal: 0 to its precision; Time, DateTime2, DateTimeOffset: 0 to 7
};

// Days since 1900-01-01 and 1/300 seconds since midnight, as the datetime type holds them.
struct DateTimeValue
{
    int32_t days = 0;
    uint32_t ticks = 0;
    static DateTimeValue now();
    bool operator==(const DateTimeValue &o) const { return days == o.days && ticks == o.ticks; }
};

// date, time and datetime2: units of 100 nanoseconds since 0001-01-01 00:00 (a date is whole
// days, a time of day less than one). Eight bytes hold every value of the types.
struct DateTime2Value
{
    int64_t ticks = 0;
    bool operator==(const DateTime2Value &o) const { return ticks == o.ticks; }
};

// datetimeoffset: the moment in UTC, and the offset of the local time it was given in.
struct DateTimeOffsetValue
{
    int64_t utcTicks = 0;      // as DateTime2Value, in UTC
    int16_t offsetMinutes = 0; // -840 to 840
    bool operator==(const DateTimeOffsetValue &o) const { return utcTicks == o.utcTicks && offsetMinutes == o.offsetMinutes; }
};

// decimal, numeric, money and smallmoney: an integer of up to 38 digits and the number of them
// after the point. (gcc and clang give the 128 bits; the types need 127 of them.)
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
struct DecimalValue
{
    Int128 unscaled = 0;
    uint8_t scale = 0;
    bool operator==(const DecimalValue &o) const { return unscaled == o.unscaled && scale == o.scale; }
};

// uniqueidentifier: the sixteen bytes as they go on the wire (the first three fields little-endian).
struct GuidValue
{
    uint8_t bytes[16] = {};
    bool operator==(const GuidValue &o) const
    {
        return std::equal(std::begin(bytes), std::end(bytes), std::begin(o.bytes));
    }
};

// A value of a kind too wide for a cell, held once and shared by its copies (a cell stays a
// pointer wide: a process row is thirty of them).
template<typename T>
class Boxed
{
public:
    Boxed(T value) : m_block(new Block{1, std::move(value)}) {}
    Boxed(const Boxed &o) noexcept : m_block(o.m_block) { ++m_block->refs; }
    Boxed(Boxed &&o) noexcept : m_block(std::exchange(o.m_block, nullptr)) {}
    Boxed &operator=(const Boxed &o) noexcept
    {
        Boxed copy(o);
        std::swap(m_block, copy.m_block);
        return *this;
    }
    Boxed &operator=(Boxed &&o) noexcept
    {
        std::swap(m_block, o.m_block);
        return *this;
    }
    ~Boxed()
    {
        if (m_block && --m_block->refs == 0)
            destroy(m_block);
    }
    const T &get() const { return m_block->value; }
    const T *operator->() const { return &m_block->value; }
    friend bool operator==(const Boxed &a, const Boxed &b) { return a.get() == b.get(); }
    friend bool operator!=(const Boxed &a, const Boxed &b) { return !(a == b); }

private:
    struct Block
    {
        uint32_t refs;
        T value;
    };
    [[gnu::noinline]] static void destroy(Block *block) { delete block; }
    Block *m_block;
};

using BoxedDecimal = Boxed<DecimalValue>;
using BoxedGuid = Boxed<GuidValue>;
using BoxedDateTimeOffset = Boxed<DateTimeOffsetValue>;

// An immutable value held once and shared by its copies: a row takes a process's texts and bytes
// without a copy of each (a process list is a dozen texts a row), and a cell is a pointer wide.
// An empty value holds nothing.
template<typename T>
class Shared
{
public:
    Shared() = default;
    Shared(T value) : m_block(value.empty() ? nullptr : new Block{1, std::move(value)}) {}
    Shared(const Shared &o) noexcept : m_block(o.m_block) { retain(); }
    Shared(Shared &&o) noexcept : m_block(o.m_block) { o.m_block = nullptr; }
    Shared &operator=(const Shared &o) noexcept
    {
        Shared copy(o);
        std::swap(m_block, copy.m_block);
        return *this;
    }
    Shared &operator=(Shared &&o) noexcept
    {
        std::swap(m_block, o.m_block);
        return *this;
    }
    ~Shared() { release(); }

    const T &get() const { return m_block ? m_block->value : none(); }
    auto data() const { return get().data(); }
    size_t size() const { return get().size(); }
    bool empty() const { return size() == 0; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    size_t capacity() const { return m_block ? m_block->value.capacity() : 0; }
    // This holder's share of the value's memory, for the server's accounting of what a response
    // holds: the holders of one value pay for it once between them. A process's text that the
    // process table also keeps is half the response's; a text that only the cells of one response
    // share (a joined row repeated, a column named twice) is counted whole in that response.
    size_t bytesShare() const
    {
        if (!m_block)
            return 0;
        const size_t holders = std::max<uint32_t>(1, m_block->refs);
        return (sizeof(Block) + m_block->value.capacity() * sizeof(typename T::value_type)) / holders;
    }

private:
    // A plain count: the engine and everything that reads its values run on the server's one
    // thread, and a locked add and subtract for every cell copied buys nothing.
    struct Block
    {
        uint32_t refs;
        T value;
    };
    static const T &none()
    {
        static const T nothing;
        return nothing;
    }
    void retain() const
    {
        if (m_block)
            ++m_block->refs;
    }
    void release()
    {
        Block *block = std::exchange(m_block, nullptr);
        if (block && --block->refs == 0)
            destroy(block);
    }
    // Out of line: the last holder is rare beside the copies, and gcc, seeing the delete beside
    // the count of another holder, took the count for a use after it.
    [[gnu::noinline]] static void destroy(Block *block) { delete block; }

    Block *m_block = nullptr;
};

class SharedText : public Shared<std::u16string>
{
public:
    SharedText() = default;
    SharedText(std::u16string s) : Shared(std::move(s)) {}
    SharedText(const char16_t *s) : SharedText(std::u16string(s)) {}
    SharedText(std::u16string_view s) : SharedText(std::u16string(s)) {}

    const std::u16string &str() const { return get(); }
    operator const std::u16string &() const { return get(); }
    operator std::u16string_view() const { return get(); }

    friend bool operator==(const SharedText &a, const SharedText &b) { return a.str() == b.str(); }
    friend bool operator!=(const SharedText &a, const SharedText &b) { return !(a == b); }
    friend bool operator==(const SharedText &a, const std::u16string &b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, const std::u16string &b) { return !(a == b); }
    friend bool operator==(const SharedText &a, std::u16string_view b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, std::u16string_view b) { return !(a == b); }
    friend bool operator==(const SharedText &a, const char16_t *b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, const char16_t *b) { return !(a == b); }
    friend std::u16string operator+(const SharedText &a, std::u16string_view b)
    {
        std::u16string out = a.str();
        out += b;
        return out;
    }
    friend std::u16string operator+(std::u16string_view a, const SharedText &b)
    {
        std::u16string out(a);
        out += b.str();
        return out;
    }
};

class SharedBytes : public Shared<std::vector<uint8_t>>
{
public:
    SharedBytes() = default;
    SharedBytes(std::vector<uint8_t> b) : Shared(std::move(b)) {}
    SharedBytes(std::initializer_list<uint8_t> b) : Shared(std::vector<uint8_t>(b)) {}

    const std::vector<uint8_t> &bytes() const { return get(); }
    operator const std::vector<uint8_t> &() const { return get(); }
    uint8_t operator[](size_t i) const { return get()[i]; }

    friend bool operator==(const SharedBytes &a, const SharedBytes &b) { return a.bytes() == b.bytes(); }
    friend bool operator!=(const SharedBytes &a, const SharedBytes &b) { return !(a == b); }
    friend bool operator==(const SharedBytes &a, const std::vector<uint8_t> &b) { return a.bytes() == b; }
    friend bool operator!=(const SharedBytes &a, const std::vector<uint8_t> &b) { return !(a == b); }
};

// A cell. Integers of every width and bit are int64_t, real and float double; the column's type
// says which a value is, and a value of another kind is converted where the column needs it.
using Value = std::variant<std::monostate, int64_t, SharedText, SharedBytes, DateTimeValue, double, DateTime2Value, BoxedDecimal,
                           BoxedGuid, BoxedDateTimeOffset>;
static_assert(sizeof(Value) <= 16, "a cell stays two words: a process list is thirty cells a row");

struct Column
{
    std::string name;
    ColumnType type;
};

struct ResultSet
{
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

} // namespace sim
