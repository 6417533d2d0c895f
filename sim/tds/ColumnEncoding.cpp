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

void writePlp(ByteWriter &out, const std::vector<uint8_t> &bytes)
{
    out.u64le(bytes.size());
    if (!bytes.empty()) {
        out.u32le(uint32_t(bytes.size()));
        out.bytes(bytes);
    }
    out.u32le(0); // terminator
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

void writeColumnValue(ByteWriter &out, const WireColumn &c, const Value &v, bool nullAllowed)
{
    const bool null = nullAllowed && isNull(v);
    // The ...N forms and the variable-length fixed types: a length byte ahead, 0 for NULL.
    auto lengthByte = [&](uint8_t size, bool always) {
        if (!c.nullable && !always)
            return true;
        out.u8(null ? 0 : size);
        return !null;
    };
    switch (c.kind) {
    case ColumnType::TinyInt:
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt:
        if (lengthByte(integerSize(c.kind), false))
            little(out, uint64_t(asInt(v)), integerSize(c.kind));
        return;
    case ColumnType::Bit:
        if (lengthByte(1, false))
            out.u8(asInt(v) != 0 ? 1 : 0);
        return;
    case ColumnType::Real:
    case ColumnType::Float: {
        if (!lengthByte(c.kind == ColumnType::Real ? 4 : 8, false))
            return;
        if (c.kind == ColumnType::Real) {
            const float f = float(asDouble(v));
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out.u32le(bits);
        } else {
            const double d = asDouble(v);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out.u64le(bits);
        }
        return;
    }
    case ColumnType::Decimal:
        if (lengthByte(decimalBytes(c.precision), true))
            writeDecimalBody(out, asDecimal(v, c.scale), decimalBytes(c.precision));
        return;
    case ColumnType::Money:
    case ColumnType::SmallMoney:
        if (lengthByte(c.kind == ColumnType::Money ? 8 : 4, false))
            writeMoney(out, v, c.kind == ColumnType::SmallMoney);
        return;
    case ColumnType::DateTime:
    case ColumnType::SmallDateTime: {
        const bool small = c.kind == ColumnType::SmallDateTime;
        if (!lengthByte(small ? 4 : 8, false))
            return;
        const auto *d = std::get_if<DateTimeValue>(&v);
        const DateTimeValue t = d ? *d : DateTimeValue{};
        if (small) {
            out.u16le(uint16_t(t.days));
            out.u16le(uint16_t(t.ticks / (300u * 60u)));
        } else {
            out.u32le(uint32_t(t.days));
            out.u32le(t.ticks);
        }
        return;
    }
    case ColumnType::UniqueIdentifier: {
        if (!lengthByte(16, true))
            return;
        const auto *g = std::get_if<BoxedGuid>(&v);
        if (g)
            out.bytes(g->get().bytes, 16);
        else
            out.zeros(16);
        return;
    }
    case ColumnType::Date:
        if (lengthByte(3, true))
            writeDays(out, asMoment(v).ticks);
        return;
    case ColumnType::Time:
        if (lengthByte(timeBytes(c.scale), true))
            writeTime(out, asMoment(v).ticks % TicksPerDay, c.scale);
        return;
    case ColumnType::DateTime2: {
        if (!lengthByte(uint8_t(timeBytes(c.scale) + 3), true))
            return;
        const int64_t t = roundToScale(asMoment(v), c.scale).ticks;
        writeTime(out, t % TicksPerDay, c.scale);
        writeDays(out, t);
        return;
    }
    case ColumnType::DateTimeOffset: {
        if (!lengthByte(uint8_t(timeBytes(c.scale) + 5), true))
            return;
        const auto *d = std::get_if<BoxedDateTimeOffset>(&v);
        const DateTimeOffsetValue o = d ? d->get() : DateTimeOffsetValue{asMoment(v).ticks, 0};
        const int64_t t = roundToScale(DateTime2Value{o.utcTicks}, c.scale).ticks;
        writeTime(out, t % TicksPerDay, c.scale);
        writeDays(out, t);
        out.u16le(uint16_t(o.offsetMinutes));
        return;
    }
    case ColumnType::NChar:
    case ColumnType::NVarChar:
    case ColumnType::Binary:
    case ColumnType::VarBinary: {
        // Only the (max) types come here; the sized ones are TokenWriter::value's.
        if (null)
            out.u64le(PlpNull);
        else
            writePlp(out, payload(c, v));
        return;
    }
    case ColumnType::NText:
    case ColumnType::Text:
    case ColumnType::Image:
        writeLongValue(out, c, v, null);
        return;
    case ColumnType::Xml:
        if (null)
            out.u64le(PlpNull);
        else
            writePlp(out, payload(WireColumn{{}, ColumnType::NVarChar, ColumnType::Max, true, 0, 0, ColumnType::NVarChar}, v));
        return;
    case ColumnType::SqlVariant:
        if (null)
            out.u32le(0);
        else
            writeVariant(out, v);
        return;
    }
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
