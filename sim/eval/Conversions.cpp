// CAST and CONVERT, and every implicit conversion of a value to a column's or a variable's type:
// one step per family of target types, with the server's errors where it refuses.

#include "sim/eval/ValueOps.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/values/DateTime.h"
#include "sim/values/DateTime2.h"
#include "sim/values/Decimal.h"
#include "sim/values/Guid.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sim {

namespace {

[[noreturn]] void refuse(ServerMessage m)
{
    throw SqlError(std::move(m), SqlError::Batch);
}

// The source's name in the conversion messages: "varchar" for a text, as the server words it for
// a literal, "numeric" for a decimal.
std::u16string sourceName(const Value &v, const ColumnType *from)
{
    // The simulator keeps every text as Unicode; the server's words for a literal are varchar's.
    if (from && !isText(from->kind))
        return typeName(*from);
    if (std::holds_alternative<SharedText>(v))
        return u"varchar";
    if (std::holds_alternative<BoxedDecimal>(v))
        return u"numeric";
    if (std::holds_alternative<double>(v))
        return u"float";
    return u"int";
}

struct IntegerRange
{
    int64_t lo, hi;
};

IntegerRange rangeOf(ColumnType::Kind k)
{
    switch (k) {
    case ColumnType::TinyInt: return {0, 255};
    case ColumnType::SmallInt: return {-32768, 32767};
    case ColumnType::Int: return {INT32_MIN, INT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
    }
}

// tinyint and smallint name the value that does not fit them (220); int and bigint say which kind
// of value did not (8115); a float says its value (232).
[[noreturn]] void integerOverflow(const Value &v, const ColumnType &to, const ColumnType *from)
{
    const std::u16string target = typeName(to);
    if (const auto *d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f", *d);
        refuse(msg::error(232, 16, 3, u"Arithmetic overflow error for type " + target + u", value = " + toUtf16(buf) + u"."));
    }
    if (std::holds_alternative<int64_t>(v) && (to.kind == ColumnType::TinyInt || to.kind == ColumnType::SmallInt))
        refuse(msg::error(220, 16, 2, u"Arithmetic overflow error for data type " + target + u", value = " + toText(v) + u"."));
    const std::u16string what = std::holds_alternative<BoxedDecimal>(v) ? u"numeric" : from && isInteger(from->kind) ? u"expression" : u"expression";
    refuse(msg::error(8115, 16, 2, u"Arithmetic overflow error converting " + what + u" to data type " + target + u"."));
}

Value asInteger(const Value &v, const ColumnType &to, bool modern, const ColumnType *from)
{
    if (const auto *d = std::get_if<DateTimeValue>(&v))
        return int64_t(d->days);
    std::optional<int64_t> n;
    if (const auto *t = std::get_if<SharedText>(&v)) {
        n = sim::toInteger(v);
        if (!n)
            refuse(msg::conversionFailed(*t, typeName(to), modern));
    } else if (const auto *d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d) || *d >= 9.3e18 || *d <= -9.3e18)
            integerOverflow(v, to, from);
        n = static_cast<int64_t>(*d); // truncated, as CAST truncates
    } else {
        n = sim::toInteger(v);
        if (!n && std::holds_alternative<BoxedDecimal>(v))
            integerOverflow(v, to, from);
    }
    if (!n)
        refuse(msg::conversionFailed(toText(v), typeName(to), modern));
    if (to.kind == ColumnType::Bit)
        return int64_t(*n != 0 ? 1 : 0);
    const IntegerRange r = rangeOf(to.kind);
    if (*n < r.lo || *n > r.hi)
        integerOverflow(v, to, from);
    return *n;
}

Value asFloat(const Value &v, const ColumnType &to, const ColumnType *from)
{
    if (const auto *d = std::get_if<DateTimeValue>(&v))
        return double(d->days) + double(d->ticks) / (300.0 * 86400);
    const auto d = sim::toDouble(v);
    if (!d)
        refuse(msg::error(8114, 16, 5, u"Error converting data type " + sourceName(v, from) + u" to float."));
    if (to.kind == ColumnType::Real) {
        if (std::fabs(*d) > 3.40282347e38)
            refuse(msg::error(232, 16, 3, u"Arithmetic overflow error for type real, value = " + toText(v) + u"."));
        return double(float(*d));
    }
    return *d;
}

// Money and smallmoney are 64- and 32-bit counts of ten-thousandths: one more below zero than above.
bool withinRange(Int128 unscaled, const ColumnType &to)
{
    if (to.kind == ColumnType::SmallMoney)
        return unscaled >= Int128(INT32_MIN) && unscaled <= Int128(INT32_MAX);
    if (to.kind == ColumnType::Money)
        return unscaled >= Int128(INT64_MIN) && unscaled <= Int128(INT64_MAX);
    const Int128 limit = pow10i(to.precision) - 1;
    return unscaled >= -limit && unscaled <= limit;
}

// decimal(p, s), money and smallmoney: the value at the type's scale, within its digits.
Value asDecimal(const Value &v, const ColumnType &to, const ColumnType *from)
{
    const bool money = to.kind == ColumnType::Money || to.kind == ColumnType::SmallMoney;
    const int scale = money ? 4 : to.scale;
    std::optional<DecimalValue> d;
    if (const auto *x = std::get_if<BoxedDecimal>(&v))
        d = x->get();
    else if (const auto *x = std::get_if<int64_t>(&v))
        d = decimalFromInteger(*x);
    else if (const auto *x = std::get_if<double>(&v))
        d = decimalFromDouble(*x, scale);
    else if (const auto *x = std::get_if<SharedText>(&v)) {
        std::u16string text = *x;
        if (money && !text.empty() && text[0] == u'$')
            text.erase(0, 1);
        d = parseDecimal(text);
        if (!d)
            refuse(money ? msg::error(235, 16, 0, u"Cannot convert a char value to money. The char value has incorrect syntax.")
                         : msg::error(8114, 16, 5, u"Error converting data type " + sourceName(v, from) + u" to numeric."));
    }
    if (!d)
        refuse(msg::error(8114, 16, 5, u"Error converting data type " + sourceName(v, from) + u" to " + typeName(to) + u"."));
    const DecimalValue r = rescale(*d, scale);
    if (!withinRange(r.unscaled, to)) {
        const std::u16string what = std::holds_alternative<int64_t>(v) ? u"int" : std::holds_alternative<BoxedDecimal>(v) ? u"numeric"
                                                                                                                          : u"expression";
        refuse(msg::error(8115, 16, 2, u"Arithmetic overflow error converting " + (money ? std::u16string(u"expression") : what)
                                           + u" to data type " + typeName(to) + u"."));
    }
    return BoxedDecimal(r);
}

Value asCharacters(const Value &v, const ColumnType &to, const ColumnType *from)
{
    std::u16string s = from ? toText(v, *from) : toText(v);
    if ((to.kind == ColumnType::NChar || to.kind == ColumnType::NVarChar) && to.length > 0 && s.size() > static_cast<size_t>(to.length))
        s.resize(static_cast<size_t>(to.length));
    return s;
}

Value asBytes(const Value &v, const ColumnType &to)
{
    std::vector<uint8_t> out;
    if (const auto *b = std::get_if<SharedBytes>(&v)) {
        out = *b;
    } else if (const auto *n = std::get_if<int64_t>(&v)) {
        out.resize(4);
        for (int i = 0; i < 4; ++i)
            out[3 - i] = static_cast<uint8_t>((*n >> (8 * i)) & 0xFF);
    } else if (const auto *g = std::get_if<BoxedGuid>(&v)) {
        out.assign(std::begin(g->get().bytes), std::end(g->get().bytes));
    } else {
        const std::u16string s = toText(v);
        for (char16_t c : s) {
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    if (to.kind != ColumnType::Image && to.length > 0 && out.size() > static_cast<size_t>(to.length))
        out.resize(static_cast<size_t>(to.length));
    return out;
}

[[noreturn]] void badDateText(bool modern)
{
    if (modern)
        refuse(msg::error(241, 16, 1, u"Conversion failed when converting date and/or time from character string."));
    refuse(msg::error(241, 16, 1, u"Syntax error converting datetime from character string."));
}

// Any date or time value as a datetime2 (a datetimeoffset at its local time).
DateTime2Value moment(const Value &v, bool modern)
{
    if (const auto *d = std::get_if<DateTimeValue>(&v))
        return toDateTime2(*d);
    if (const auto *d = std::get_if<DateTime2Value>(&v))
        return *d;
    if (const auto *d = std::get_if<BoxedDateTimeOffset>(&v))
        return localTime(d->get());
    if (const auto *n = std::get_if<int64_t>(&v))
        return toDateTime2(DateTimeValue{static_cast<int32_t>(*n), 0});
    if (const auto *t = std::get_if<SharedText>(&v)) {
        if (auto d = parseDateTime2(*t))
            return *d;
        if (auto d = parseDateTimeOffset(*t))
            return localTime(*d);
    }
    badDateText(modern);
}

Value asDateTime(const Value &v, const ColumnType &to, bool modern)
{
    std::optional<DateTimeValue> d;
    if (const auto *x = std::get_if<DateTimeValue>(&v))
        d = *x;
    else if (const auto *n = std::get_if<int64_t>(&v))
        d = DateTimeValue{static_cast<int32_t>(*n), 0};
    else if (const auto *t = std::get_if<SharedText>(&v); t && parseDateTime(*t))
        d = parseDateTime(*t);
    else {
        d = sim::toDateTime(moment(v, modern));
        if (!d)
            refuse(msg::error(242, 16, 3, u"The conversion of a " + std::u16string(std::holds_alternative<SharedText>(v) ? u"varchar" : u"datetime2")
                                              + u" data type to a datetime data type resulted in an out-of-range value."));
    }
    if (to.kind == ColumnType::SmallDateTime) {
        // To the minute, rounded.
        const uint32_t perMinute = 300 * 60;
        uint32_t minutes = (d->ticks + perMinute / 2) / perMinute;
        int32_t days = d->days;
        if (minutes >= 24 * 60) {
            minutes -= 24 * 60;
            ++days;
        }
        d = DateTimeValue{days, minutes * perMinute};
    }
    return *d;
}

Value asNewerDateTime(const Value &v, const ColumnType &to, bool modern)
{
    if (to.kind == ColumnType::DateTimeOffset) {
        if (const auto *x = std::get_if<BoxedDateTimeOffset>(&v))
            return BoxedDateTimeOffset(DateTimeOffsetValue{roundToScale(DateTime2Value{x->get().utcTicks}, to.scale).ticks, x->get().offsetMinutes});
        if (const auto *t = std::get_if<SharedText>(&v)) {
            if (auto d = parseDateTimeOffset(*t))
                return BoxedDateTimeOffset(DateTimeOffsetValue{roundToScale(DateTime2Value{d->utcTicks}, to.scale).ticks, d->offsetMinutes});
        }
        return BoxedDateTimeOffset(DateTimeOffsetValue{roundToScale(moment(v, modern), to.scale).ticks, 0});
    }
    const DateTime2Value m = moment(v, modern);
    if (to.kind == ColumnType::Date)
        return DateTime2Value{m.ticks / TicksPerDay * TicksPerDay};
    if (to.kind == ColumnType::Time)
        return DateTime2Value{roundToScale(DateTime2Value{m.ticks % TicksPerDay}, to.scale).ticks % TicksPerDay};
    return roundToScale(m, to.scale);
}

Value asGuid(const Value &v, bool modern)
{
    if (std::holds_alternative<BoxedGuid>(v))
        return v;
    if (const auto *b = std::get_if<SharedBytes>(&v); b && b->size() == 16) {
        GuidValue g;
        std::copy(b->begin(), b->end(), std::begin(g.bytes));
        return BoxedGuid(g);
    }
    if (auto g = parseGuid(toText(v)))
        return BoxedGuid(*g);
    refuse(modern ? msg::error(8169, 16, 2, u"Conversion failed when converting from a character string to uniqueidentifier.")
                  : msg::error(8169, 16, 2, u"Syntax error converting from a character string to uniqueidentifier."));
}

} // namespace

Value convertValue(const Value &v, const ColumnType &to, bool modernMessages, const ColumnType *from)
{
    if (isNull(v))
        return v;
    switch (to.kind) {
    case ColumnType::TinyInt:
    case ColumnType::Bit:
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt:
        return asInteger(v, to, modernMessages, from);
    case ColumnType::Real:
    case ColumnType::Float:
        return asFloat(v, to, from);
    case ColumnType::Decimal:
    case ColumnType::Money:
    case ColumnType::SmallMoney:
        return asDecimal(v, to, from);
    case ColumnType::NChar:
    case ColumnType::NVarChar:
    case ColumnType::NText:
    case ColumnType::Text:
    case ColumnType::Xml:
        return asCharacters(v, to, from);
    case ColumnType::Binary:
    case ColumnType::VarBinary:
    case ColumnType::Image:
        return asBytes(v, to);
    case ColumnType::DateTime:
    case ColumnType::SmallDateTime:
        return asDateTime(v, to, modernMessages);
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::DateTime2:
    case ColumnType::DateTimeOffset:
        return asNewerDateTime(v, to, modernMessages);
    case ColumnType::UniqueIdentifier:
        return asGuid(v, modernMessages);
    case ColumnType::SqlVariant:
        return v;
    }
    return v;
}

} // namespace sim
