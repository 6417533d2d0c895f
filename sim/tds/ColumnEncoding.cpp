#include "sim/tds/ColumnEncoding.h"

#include "sim/tds/TdsVersion.h"
#include "sim/text/Text.h"
#include "sim/values/DateTime2.h"
#include "sim/values/Decimal.h"

#include <cstring>

namespace sim::tds {

namespace {

constexpr int MaxUnicodeChars = 4000;
constexpr uint16_t UnlimitedLength = 0xFFFF; // a (max) type's TYPE_INFO length
constexpr uint64_t PlpNull = 0xFFFFFFFFFFFFFFFFull;

bool isNull(const Value &v) { return std::holds_alternative<std::monostate>(v); }

int64_t asInt(const Value &v)
{
    if (auto i = std::get_if<int64_t>(&v))
        return *i;
    if (auto d = std::get_if<double>(&v))
        return int64_t(*d);
    if (auto d = std::get_if<BoxedDecimal>(&v))
        return decimalToInteger(d->get()).value_or(0);
    return 0;
}

double asDouble(const Value &v)
{
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto i = std::get_if<int64_t>(&v))
        return double(*i);
    if (auto d = std::get_if<BoxedDecimal>(&v))
        return toDouble(d->get());
    return 0;
}

DecimalValue asDecimal(const Value &v, int scale)
{
    DecimalValue d;
    if (auto x = std::get_if<BoxedDecimal>(&v))
        d = x->get();
    else if (auto x = std::get_if<double>(&v))
        d = decimalFromDouble(*x, scale).value_or(DecimalValue{});
    else
        d = decimalFromInteger(asInt(v));
    return rescale(d, scale);
}

DateTime2Value asMoment(const Value &v)
{
    if (auto d = std::get_if<DateTime2Value>(&v))
        return *d;
    if (auto d = std::get_if<DateTimeValue>(&v))
        return toDateTime2(*d);
    if (auto d = std::get_if<BoxedDateTimeOffset>(&v))
        return DateTime2Value{d->get().utcTicks};
    return {};
}

// A value as the text a down-level client gets for a type it lacks, or as nvarchar does.
std::u16string textOf(const Value &v, ColumnType::Kind source, uint8_t scale)
{
    if (auto d = std::get_if<DateTime2Value>(&v)) {
        if (source == ColumnType::Date)
            return formatDate(*d);
        if (source == ColumnType::Time)
            return formatTime(*d, scale);
        return formatDateTime2(*d, scale);
    }
    if (auto d = std::get_if<BoxedDateTimeOffset>(&v))
        return formatDateTimeOffset(d->get(), scale);
    return valueText(v);
}

void little(ByteWriter &out, uint64_t v, int bytes)
{
    out.little(v, bytes);
}

void writeCollation(ByteWriter &out, uint32_t version)
{
    if (hasCollations(version))
        out.bytes(DefaultCollation.data(), DefaultCollation.size());
}

// The fixed forms for a column that is never null, the nullable ...N forms otherwise.
void fixedOrNullable(ByteWriter &out, bool nullable, uint8_t fixed, uint8_t variable, uint8_t size)
{
    if (nullable) {
        out.u8(variable);
        out.u8(size);
    } else {
        out.u8(fixed);
    }
}

uint8_t integerSize(ColumnType::Kind k)
{
    return k == ColumnType::TinyInt ? 1 : k == ColumnType::SmallInt ? 2 : k == ColumnType::Int ? 4 : 8;
}

// The text or bytes of a character or binary value as they go on the wire.
std::vector<uint8_t> payload(const WireColumn &f, const Value &v)
{
    const ColumnType::Kind k = f.kind;
    if (k == ColumnType::Binary || k == ColumnType::VarBinary || k == ColumnType::Image) {
        if (auto b = std::get_if<SharedBytes>(&v))
            return b->bytes();
        return {};
    }
    const std::u16string text = textOf(v, f.sourceKind, f.scale);
    std::vector<uint8_t> out;
    if (k == ColumnType::Text) {
        for (char16_t c : text)
            out.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?'));
        return out;
    }
    out.reserve(2 * text.size());
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

void writeTime(ByteWriter &out, int64_t ticksOfDay, uint8_t scale)
{
    int64_t units = ticksOfDay;
    for (int i = scale; i < 7; ++i)
        units /= 10;
    little(out, uint64_t(units), timeBytes(scale));
}

void writeDays(ByteWriter &out, int64_t ticks)
{
    little(out, uint64_t(ticks / TicksPerDay), 3);
}

void writeDecimalBody(ByteWriter &out, const DecimalValue &d, uint8_t bytes)
{
    out.u8(d.unscaled < 0 ? 0 : 1);
    UInt128 magnitude = static_cast<UInt128>(d.unscaled < 0 ? -d.unscaled : d.unscaled);
    for (int i = 0; i + 1 < bytes; ++i) {
        out.u8(uint8_t(magnitude));
        magnitude >>= 8;
    }
}

void writeMoney(ByteWriter &out, const Value &v, bool small)
{
    const int64_t units = static_cast<int64_t>(asDecimal(v, 4).unscaled);
    if (small) {
        out.u32le(uint32_t(int32_t(units)));
        return;
    }
    out.u32le(uint32_t(uint64_t(units) >> 32)); // the high half first
    out.u32le(uint32_t(uint64_t(units)));
}

// The long types of before (max): a text pointer and timestamp ahead of the data, none for NULL.
void writeLongValue(ByteWriter &out, const WireColumn &f, const Value &v, bool null)
{
    if (null) {
        out.u8(0);
        return;
    }
    out.u8(16);
    out.zeros(16); // text pointer
    out.zeros(8);  // timestamp
    const std::vector<uint8_t> bytes = payload(f, v);
    out.u32le(uint32_t(bytes.size()));
    out.bytes(bytes);
}

} // namespace

uint8_t decimalBytes(uint8_t precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

uint8_t timeBytes(uint8_t scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

void downlevel(WireColumn &c, uint32_t version)
{
    c.sourceKind = c.kind;
    const WireColumn column = c;
    auto asText = [&c](int length) {
        c.kind = ColumnType::NVarChar;
        c.length = length;
    };
    const int fraction = column.scale > 0 ? 1 + column.scale : 0;
    switch (column.kind) {
    case ColumnType::Date:
        if (!hasDateTypes(version))
            asText(10);
        break;
    case ColumnType::Time:
        if (!hasDateTypes(version))
            asText(8 + fraction);
        break;
    case ColumnType::DateTime2:
        if (!hasDateTypes(version))
            asText(19 + fraction);
        break;
    case ColumnType::DateTimeOffset:
        if (!hasDateTypes(version))
            asText(26 + fraction);
        break;
    case ColumnType::NVarChar:
        if (c.length == ColumnType::Max && !hasMaxTypes(version))
            c.kind = ColumnType::NText;
        break;
    case ColumnType::VarBinary:
        if (c.length == ColumnType::Max && !hasMaxTypes(version))
            c.kind = ColumnType::Image;
        break;
    case ColumnType::Xml:
        if (!hasMaxTypes(version))
            c.kind = ColumnType::NText;
        break;
    case ColumnType::BigInt:
        if (!hasBigInt(version)) {
            c.kind = ColumnType::Decimal;
            c.precision = 19;
            c.scale = 0;
        }
        break;
    case ColumnType::SqlVariant:
        if (!hasVariant(version))
            asText(MaxUnicodeChars);
        break;
    default:
        break;
    }
}

void writeTypeInfo(ByteWriter &out, const WireColumn &c, uint32_t version)
{
    switch (c.kind) {
    case ColumnType::TinyInt:
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt: {
        const uint8_t size = integerSize(c.kind);
        fixedOrNullable(out, c.nullable, size == 1 ? DataType::Int1 : size == 2 ? DataType::Int2 : size == 4 ? DataType::Int4 : DataType::Int8,
                        DataType::IntN, size);
        return;
    }
    case ColumnType::Bit: fixedOrNullable(out, c.nullable, DataType::Bit, DataType::BitN, 1); return;
    case ColumnType::Real: fixedOrNullable(out, c.nullable, DataType::Flt4, DataType::FltN, 4); return;
    case ColumnType::Float: fixedOrNullable(out, c.nullable, DataType::Flt8, DataType::FltN, 8); return;
    case ColumnType::Money: fixedOrNullable(out, c.nullable, DataType::Money, DataType::MoneyN, 8); return;
    case ColumnType::SmallMoney: fixedOrNullable(out, c.nullable, DataType::Money4, DataType::MoneyN, 4); return;
    case ColumnType::DateTime: fixedOrNullable(out, c.nullable, DataType::DateTime, DataType::DateTimeN, 8); return;
    case ColumnType::SmallDateTime: fixedOrNullable(out, c.nullable, DataType::DateTim4, DataType::DateTimeN, 4); return;
    case ColumnType::Decimal:
        out.u8(DataType::DecimalN);
        out.u8(decimalBytes(c.precision)); // the largest value's bytes, with the sign
        out.u8(c.precision);
        out.u8(c.scale);
        return;
    case ColumnType::UniqueIdentifier:
        out.u8(DataType::Guid);
        out.u8(16);
        return;
    case ColumnType::Date: out.u8(DataType::DateN); return;
    case ColumnType::Time:
    case ColumnType::DateTime2:
    case ColumnType::DateTimeOffset:
        out.u8(c.kind == ColumnType::Time ? DataType::TimeN : c.kind == ColumnType::DateTime2 ? DataType::DateTime2N : DataType::DateTimeOffsetN);
        out.u8(c.scale);
        return;
    case ColumnType::NChar:
    case ColumnType::NVarChar:
        out.u8(c.kind == ColumnType::NChar ? DataType::NChar : DataType::NVarChar);
        out.u16le(c.length == ColumnType::Max ? UnlimitedLength : uint16_t(2 * c.length));
        writeCollation(out, version);
        return;
    case ColumnType::Binary:
    case ColumnType::VarBinary:
        out.u8(c.kind == ColumnType::Binary ? DataType::BigBinary : DataType::BigVarBinary);
        out.u16le(c.length == ColumnType::Max ? UnlimitedLength : uint16_t(c.length));
        return;
    case ColumnType::NText:
    case ColumnType::Text:
    case ColumnType::Image:
        out.u8(c.kind == ColumnType::NText ? DataType::NText : c.kind == ColumnType::Text ? DataType::Text : DataType::Image);
        out.u32le(c.kind == ColumnType::NText ? 0x7FFFFFFEu : 0x7FFFFFFFu);
        if (c.kind != ColumnType::Image)
            writeCollation(out, version);
        return;
    case ColumnType::Xml:
        out.u8(DataType::Xml);
        out.u8(0); // no schema
        return;
    case ColumnType::SqlVariant:
        out.u8(DataType::Variant);
        out.u32le(8009); // the largest variant: 8,000 bytes of data and its properties
        return;
    }
}

void writeTableName(ByteWriter &out, const WireColumn &c, uint32_t version)
{
    const ColumnType::Kind k = c.kind;
    if (k != ColumnType::NText && k != ColumnType::Text && k != ColumnType::Image)
        return;
    if (hasAllHeaders(version))
        out.u8(0); // NumParts: no table
    else
        out.u16le(0); // an empty US_VARCHAR
}

namespace {

// One value of a column in its type's wire form (MS-TDS 2.2.5.5), a family of types a step.
class ValueWriter
{
public:
    ValueWriter(ByteWriter &out, const WireColumn &c, const Value &v, bool null) : m_out(out), m_c(c), m_v(v), m_null(null) {}

    void integer()
    {
        if (lengthByte(integerSize(m_c.kind), false))
            little(m_out, uint64_t(asInt(m_v)), integerSize(m_c.kind));
    }
    void bit()
    {
        if (lengthByte(1, false))
            m_out.u8(asInt(m_v) != 0 ? 1 : 0);
    }
    void floating();
    void decimal()
    {
        if (lengthByte(decimalBytes(m_c.precision), true))
            writeDecimalBody(m_out, asDecimal(m_v, m_c.scale), decimalBytes(m_c.precision));
    }
    void money()
    {
        if (lengthByte(m_c.kind == ColumnType::Money ? 8 : 4, false))
            writeMoney(m_out, m_v, m_c.kind == ColumnType::SmallMoney);
    }
    void dateTime();
    void guid();
    void moment();
    void large();

private:
    // The ...N forms and the variable-length fixed types: a length byte ahead, 0 for NULL. False
    // where no value follows.
    bool lengthByte(uint8_t size, bool always)
    {
        if (!m_c.nullable && !always)
            return true;
        m_out.u8(m_null ? 0 : size);
        return !m_null;
    }

    ByteWriter &m_out;
    const WireColumn &m_c;
    const Value &m_v;
    const bool m_null;
};

void ValueWriter::floating()
{
    const bool real = m_c.kind == ColumnType::Real;
    if (!lengthByte(real ? 4 : 8, false))
        return;
    if (real) {
        const float f = float(asDouble(m_v));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        m_out.u32le(bits);
    } else {
        const double d = asDouble(m_v);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        m_out.u64le(bits);
    }
}

// datetime: days since 1900 and 1/300 s; smalldatetime: days and minutes.
void ValueWriter::dateTime()
{
    const bool small = m_c.kind == ColumnType::SmallDateTime;
    if (!lengthByte(small ? 4 : 8, false))
        return;
    const auto *d = std::get_if<DateTimeValue>(&m_v);
    const DateTimeValue t = d ? *d : DateTimeValue{};
    if (small) {
        m_out.u16le(uint16_t(t.days));
        m_out.u16le(uint16_t(t.ticks / (300u * 60u)));
    } else {
        m_out.u32le(uint32_t(t.days));
        m_out.u32le(t.ticks);
    }
}

void ValueWriter::guid()
{
    if (!lengthByte(16, true))
        return;
    if (const auto *g = std::get_if<BoxedGuid>(&m_v))
        m_out.bytes(g->get().bytes, 16);
    else
        m_out.zeros(16);
}

// date, time, datetime2 and datetimeoffset: the time of day at the column's scale, then the days
// since 0001-01-01, then the offset in minutes.
void ValueWriter::moment()
{
    switch (m_c.kind) {
    case ColumnType::Date:
        if (lengthByte(3, true))
            writeDays(m_out, asMoment(m_v).ticks);
        return;
    case ColumnType::Time:
        if (lengthByte(timeBytes(m_c.scale), true))
            writeTime(m_out, asMoment(m_v).ticks % TicksPerDay, m_c.scale);
        return;
    case ColumnType::DateTime2: {
        if (!lengthByte(uint8_t(timeBytes(m_c.scale) + 3), true))
            return;
        const int64_t t = roundToScale(asMoment(m_v), m_c.scale).ticks;
        writeTime(m_out, t % TicksPerDay, m_c.scale);
        writeDays(m_out, t);
        return;
    }
    default: {
        if (!lengthByte(uint8_t(timeBytes(m_c.scale) + 5), true))
            return;
        const auto *d = std::get_if<BoxedDateTimeOffset>(&m_v);
        const DateTimeOffsetValue o = d ? d->get() : DateTimeOffsetValue{asMoment(m_v).ticks, 0};
        const int64_t t = roundToScale(DateTime2Value{o.utcTicks}, m_c.scale).ticks;
        writeTime(m_out, t % TicksPerDay, m_c.scale);
        writeDays(m_out, t);
        m_out.u16le(uint16_t(o.offsetMinutes));
        return;
    }
    }
}

// The (max) types and xml as PLP, the long types with their text pointer, sql_variant.
void ValueWriter::large()
{
    switch (m_c.kind) {
    case ColumnType::NText:
    case ColumnType::Text:
    case ColumnType::Image:
        writeLongValue(m_out, m_c, m_v, m_null);
        return;
    case ColumnType::SqlVariant:
        if (m_null)
            m_out.u32le(0);
        else
            writeVariant(m_out, m_v);
        return;
    default:
        break;
    }
    if (m_null)
        m_out.u64le(PlpNull);
    else if (m_c.kind == ColumnType::Xml)
        writePlp(m_out, payload(WireColumn{{}, ColumnType::NVarChar, ColumnType::Max, true, 0, 0, ColumnType::NVarChar}, m_v));
    else
        writePlp(m_out, payload(m_c, m_v)); // only the (max) types: the sized ones are TokenWriter::value's
}

} // namespace

void writeColumnValue(ByteWriter &out, const WireColumn &c, const Value &v, bool nullAllowed)
{
    ValueWriter w(out, c, v, nullAllowed && isNull(v));
    switch (c.kind) {
    case ColumnType::TinyInt:
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt:
        return w.integer();
    case ColumnType::Bit:
        return w.bit();
    case ColumnType::Real:
    case ColumnType::Float:
        return w.floating();
    case ColumnType::Decimal:
        return w.decimal();
    case ColumnType::Money:
    case ColumnType::SmallMoney:
        return w.money();
    case ColumnType::DateTime:
    case ColumnType::SmallDateTime:
        return w.dateTime();
    case ColumnType::UniqueIdentifier:
        return w.guid();
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::DateTime2:
    case ColumnType::DateTimeOffset:
        return w.moment();
    case ColumnType::NChar:
    case ColumnType::NVarChar:
    case ColumnType::Binary:
    case ColumnType::VarBinary:
    case ColumnType::NText:
    case ColumnType::Text:
    case ColumnType::Image:
    case ColumnType::Xml:
    case ColumnType::SqlVariant:
        return w.large();
    }
}

void writePlp(ByteWriter &out, const std::vector<uint8_t> &bytes)
{
    out.u64le(bytes.size());
    if (!bytes.empty()) {
        out.u32le(uint32_t(bytes.size()));
        out.bytes(bytes);
    }
    out.u32le(0); // terminator
}

void writeVariant(ByteWriter &out, const Value &v)
{
    ByteWriter body;
    if (const auto *i = std::get_if<int64_t>(&v)) {
        const bool small = *i >= INT32_MIN && *i <= INT32_MAX;
        body.u8(small ? DataType::Int4 : DataType::Int8);
        body.u8(0); // no properties
        body.little(uint64_t(*i), small ? 4 : 8);
    } else if (const auto *t = std::get_if<SharedText>(&v)) {
        body.u8(DataType::NVarChar);
        body.u8(7); // collation and the largest length
        body.bytes(DefaultCollation.data(), DefaultCollation.size());
        body.u16le(8000);
        body.utf16(t->str(), std::min<size_t>(t->size(), 4000));
    } else if (const auto *b = std::get_if<SharedBytes>(&v)) {
        body.u8(DataType::BigVarBinary);
        body.u8(2);
        body.u16le(8000);
        body.bytes(b->data(), std::min<size_t>(b->size(), 8000));
    } else if (const auto *d = std::get_if<DateTimeValue>(&v)) {
        body.u8(DataType::DateTime);
        body.u8(0);
        body.u32le(uint32_t(d->days));
        body.u32le(d->ticks);
    } else if (const auto *f = std::get_if<double>(&v)) {
        body.u8(DataType::Flt8);
        body.u8(0);
        uint64_t bits;
        std::memcpy(&bits, f, 8);
        body.u64le(bits);
    } else if (const auto *n = std::get_if<BoxedDecimal>(&v)) {
        body.u8(DataType::NumericN);
        body.u8(2); // precision and scale
        body.u8(38);
        body.u8(n->get().scale);
        writeDecimalBody(body, n->get(), 17);
    } else if (const auto *g = std::get_if<BoxedGuid>(&v)) {
        body.u8(DataType::Guid);
        body.u8(0);
        body.bytes(g->get().bytes, 16);
    } else if (const auto *m = std::get_if<DateTime2Value>(&v)) {
        body.u8(DataType::DateTime2N);
        body.u8(1); // the scale
        body.u8(7);
        writeTime(body, m->ticks % TicksPerDay, 7);
        writeDays(body, m->ticks);
    } else if (const auto *o = std::get_if<BoxedDateTimeOffset>(&v)) {
        body.u8(DataType::DateTimeOffsetN);
        body.u8(1);
        body.u8(7);
        writeTime(body, o->get().utcTicks % TicksPerDay, 7);
        writeDays(body, o->get().utcTicks);
        body.u16le(uint16_t(o->get().offsetMinutes));
    }
    out.u32le(uint32_t(body.size()));
    out.bytes(body.data().data(), body.size());
}

} // namespace sim::tds
