#include "sim/eval/ValueOps.h"

#include "sim/text/Text.h"
#include "sim/values/DateTime.h"
#include "sim/values/DateTime2.h"
#include "sim/values/Decimal.h"
#include "sim/values/Guid.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim {

bool isInteger(ColumnType::Kind k)
{
    return k == ColumnType::SmallInt || k == ColumnType::Int || k == ColumnType::BigInt || k == ColumnType::TinyInt
        || k == ColumnType::Bit;
}

bool isExactDecimal(ColumnType::Kind k)
{
    return k == ColumnType::Decimal || k == ColumnType::Money || k == ColumnType::SmallMoney;
}

bool isNumeric(ColumnType::Kind k)
{
    return isInteger(k) || isExactDecimal(k) || k == ColumnType::Real || k == ColumnType::Float;
}

bool isText(ColumnType::Kind k)
{
    return k == ColumnType::NChar || k == ColumnType::NVarChar || k == ColumnType::NText || k == ColumnType::Text;
}

bool isBinary(ColumnType::Kind k)
{
    return k == ColumnType::Binary || k == ColumnType::VarBinary || k == ColumnType::Image;
}

bool isTemporal(ColumnType::Kind k)
{
    return k == ColumnType::DateTime || k == ColumnType::SmallDateTime || k == ColumnType::Date || k == ColumnType::Time
        || k == ColumnType::DateTime2 || k == ColumnType::DateTimeOffset;
}

std::u16string typeName(const ColumnType &t)
{
    switch (t.kind) {
    case ColumnType::SmallInt: return u"smallint";
    case ColumnType::Int: return u"int";
    case ColumnType::BigInt: return u"bigint";
    case ColumnType::NChar: return u"nchar";
    case ColumnType::NVarChar: return u"nvarchar";
    case ColumnType::Binary: return u"binary";
    case ColumnType::VarBinary: return u"varbinary";
    case ColumnType::DateTime: return u"datetime";
    case ColumnType::TinyInt: return u"tinyint";
    case ColumnType::Bit: return u"bit";
    case ColumnType::Real: return u"real";
    case ColumnType::Float: return u"float";
    case ColumnType::Decimal: return u"numeric";
    case ColumnType::Money: return u"money";
    case ColumnType::SmallMoney: return u"smallmoney";
    case ColumnType::SmallDateTime: return u"smalldatetime";
    case ColumnType::UniqueIdentifier: return u"uniqueidentifier";
    case ColumnType::Date: return u"date";
    case ColumnType::Time: return u"time";
    case ColumnType::DateTime2: return u"datetime2";
    case ColumnType::DateTimeOffset: return u"datetimeoffset";
    case ColumnType::NText: return u"ntext";
    case ColumnType::Text: return u"text";
    case ColumnType::Image: return u"image";
    case ColumnType::Xml: return u"xml";
    case ColumnType::SqlVariant: return u"sql_variant";
    }
    return u"int";
}

namespace {

std::optional<int64_t> parseInteger(std::u16string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    size_t end = s.size();
    while (end > i && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
        --end;
    if (i == end)
        return int64_t(0); // the server reads an empty text as 0
    bool negative = false;
    if (s[i] == u'-' || s[i] == u'+') {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == end)
        return std::nullopt;
    int64_t n = 0;
    for (; i < end; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return std::nullopt;
        if (n > (INT64_MAX - 9) / 10)
            return std::nullopt;
        n = n * 10 + (s[i] - u'0');
    }
    return negative ? -n : n;
}

int compareBytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareDate(const DateTimeValue &a, const DateTimeValue &b)
{
    if (a.days != b.days)
        return a.days < b.days ? -1 : 1;
    if (a.ticks != b.ticks)
        return a.ticks < b.ticks ? -1 : 1;
    return 0;
}

template<typename T>
int order(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

bool isNumber(const Value &v)
{
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v) || std::holds_alternative<BoxedDecimal>(v);
}

// Numbers of different kinds: as exact decimals where both are exact, as floats otherwise.
int compareNumbers(const Value &a, const Value &b)
{
    if (std::holds_alternative<double>(a) || std::holds_alternative<double>(b))
        return order(*toDouble(a), *toDouble(b));
    auto asDecimal = [](const Value &v) {
        if (const auto *d = std::get_if<BoxedDecimal>(&v))
            return d->get();
        return decimalFromInteger(std::get<int64_t>(v));
    };
    return compareDecimals(asDecimal(a), asDecimal(b));
}

// The moment of a date or time value, in datetime2's units (a datetimeoffset's in UTC).
std::optional<int64_t> momentOf(const Value &v)
{
    if (const auto *d = std::get_if<DateTimeValue>(&v))
        return toDateTime2(*d).ticks;
    if (const auto *d = std::get_if<DateTime2Value>(&v))
        return d->ticks;
    if (const auto *d = std::get_if<BoxedDateTimeOffset>(&v))
        return d->get().utcTicks;
    return std::nullopt;
}

int compareSameKind(const Value &a, const Value &b)
{
    if (const auto *x = std::get_if<int64_t>(&a))
        return order(*x, std::get<int64_t>(b));
    if (const auto *x = std::get_if<SharedText>(&a)) {
        const SharedText &y = std::get<SharedText>(b);
        // One text shared (a row and its copy in a join) is equal without a look at it.
        return x->data() == y.data() ? 0 : compareText(*x, y);
    }
    if (const auto *x = std::get_if<SharedBytes>(&a))
        return compareBytes(*x, std::get<SharedBytes>(b));
    if (const auto *x = std::get_if<DateTimeValue>(&a))
        return compareDate(*x, std::get<DateTimeValue>(b));
    if (const auto *x = std::get_if<double>(&a))
        return order(*x, std::get<double>(b));
    if (const auto *x = std::get_if<DateTime2Value>(&a))
        return order(x->ticks, std::get<DateTime2Value>(b).ticks);
    if (const auto *x = std::get_if<BoxedDecimal>(&a))
        return compareDecimals(x->get(), std::get<BoxedDecimal>(b).get());
    if (const auto *x = std::get_if<BoxedGuid>(&a))
        return compareGuids(x->get(), std::get<BoxedGuid>(b).get());
    if (const auto *x = std::get_if<BoxedDateTimeOffset>(&a))
        return order(x->get().utcTicks, std::get<BoxedDateTimeOffset>(b).get().utcTicks);
    return 0;
}

// A text against a value of another kind: converted to the other's kind where it reads as one.
int compareTextWith(const SharedText &s, const Value &b)
{
    if (const auto *n = std::get_if<int64_t>(&b)) {
        if (auto v = parseInteger(s))
            return order(*v, *n);
    }
    if (const auto *d = std::get_if<DateTimeValue>(&b)) {
        if (auto v = parseDateTime(s))
            return compareDate(*v, *d);
    }
    if (std::holds_alternative<double>(b) || std::holds_alternative<BoxedDecimal>(b)) {
        if (auto v = parseDecimal(s))
            return compareNumbers(Value(BoxedDecimal(*v)), b);
    }
    if (const auto *d = std::get_if<DateTime2Value>(&b)) {
        if (auto v = parseDateTime2(s))
            return order(v->ticks, d->ticks);
    }
    if (const auto *g = std::get_if<BoxedGuid>(&b)) {
        if (auto v = parseGuid(s))
            return compareGuids(*v, g->get());
    }
    return compareText(s, toText(b));
}

} // namespace

int compareValues(const Value &a, const Value &b)
{
    if (a.index() == b.index())
        return compareSameKind(a, b);
    if (const auto *s = std::get_if<SharedText>(&a))
        return compareTextWith(*s, b);
    if (std::holds_alternative<SharedText>(b))
        return -compareValues(b, a);
    if (isNumber(a) && isNumber(b))
        return compareNumbers(a, b);
    if (const auto x = momentOf(a)) {
        if (const auto y = momentOf(b))
            return order(*x, *y);
    }
    if (const auto *n = std::get_if<int64_t>(&a)) {
        if (const auto *bytes = std::get_if<SharedBytes>(&b)) {
            int64_t v = 0;
            for (uint8_t c : *bytes)
                v = (v << 8) | c;
            return order(*n, v);
        }
    }
    if (std::holds_alternative<SharedBytes>(a) && std::holds_alternative<int64_t>(b))
        return -compareValues(b, a);
    return a.index() < b.index() ? -1 : 1;
}

int compareForSort(const Value &a, const Value &b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb ? 0 : na ? -1 : 1;
    return compareValues(a, b);
}

size_t hashValue(const Value &v)
{
    if (const auto *x = std::get_if<int64_t>(&v))
        return std::hash<int64_t>()(*x);
    if (const auto *x = std::get_if<SharedText>(&v))
        return hashText(*x);
    if (const auto *x = std::get_if<SharedBytes>(&v)) {
        size_t h = 1469598103934665603ull;
        for (uint8_t c : *x) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return h;
    }
    if (const auto *x = std::get_if<DateTimeValue>(&v))
        return std::hash<int64_t>()((static_cast<int64_t>(x->days) << 32) ^ x->ticks);
    if (const auto *x = std::get_if<double>(&v))
        return std::hash<double>()(*x == 0 ? 0.0 : *x);
    if (const auto *x = std::get_if<DateTime2Value>(&v))
        return std::hash<int64_t>()(x->ticks);
    if (const auto *x = std::get_if<BoxedDecimal>(&v)) {
        // 1.50 and 1.5 are equal: the hash is of the value without its trailing zeros.
        DecimalValue d = x->get();
        while (d.scale > 0 && d.unscaled % 10 == 0) {
            d.unscaled /= 10;
            --d.scale;
        }
        return std::hash<int64_t>()(static_cast<int64_t>(d.unscaled) ^ (static_cast<int64_t>(d.unscaled >> 64) * 31)) ^ d.scale;
    }
    if (const auto *x = std::get_if<BoxedGuid>(&v)) {
        size_t h = 0;
        for (uint8_t c : x->get().bytes)
            h = h * 131 + c;
        return h;
    }
    if (const auto *x = std::get_if<BoxedDateTimeOffset>(&v))
        return std::hash<int64_t>()(x->get().utcTicks);
    return 0x9e3779b97f4a7c15ull;
}

std::optional<int64_t> toInteger(const Value &v)
{
    if (const auto *x = std::get_if<int64_t>(&v))
        return *x;
    if (const auto *x = std::get_if<SharedText>(&v))
        return parseInteger(*x);
    if (const auto *x = std::get_if<SharedBytes>(&v)) {
        int64_t n = 0;
        for (uint8_t c : *x)
            n = (n << 8) | c;
        return n;
    }
    if (const auto *x = std::get_if<double>(&v)) {
        if (!std::isfinite(*x) || std::fabs(*x) >= 9.2e18)
            return std::nullopt;
        return static_cast<int64_t>(*x);
    }
    if (const auto *x = std::get_if<BoxedDecimal>(&v))
        return decimalToInteger(x->get());
    return std::nullopt;
}

std::optional<double> toDouble(const Value &v)
{
    if (const auto *x = std::get_if<double>(&v))
        return *x;
    if (const auto *x = std::get_if<int64_t>(&v))
        return static_cast<double>(*x);
    if (const auto *x = std::get_if<BoxedDecimal>(&v))
        return sim::toDouble(x->get());
    if (const auto *x = std::get_if<SharedText>(&v)) {
        if (auto d = parseDecimal(*x))
            return sim::toDouble(*d);
        const std::string s = toUtf8(trimRight(*x));
        char *end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (!s.empty() && end && *end == 0)
            return d;
    }
    return std::nullopt;
}

namespace {

// A float as CAST gives it to text: six significant digits, an exponent of three digits past them.
std::u16string floatText(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", d);
    std::string s = buf;
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        const char sign = s[e + 1];
        std::string digits = s.substr(e + 2);
        while (digits.size() < 3)
            digits.insert(digits.begin(), '0');
        s = s.substr(0, e) + "e" + sign + digits;
    }
    return toUtf16(s);
}

std::u16string hexText(const std::vector<uint8_t> &bytes)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out = u"0x";
    for (uint8_t c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

} // namespace

std::u16string toText(const Value &v)
{
    if (const auto *x = std::get_if<int64_t>(&v))
        return numberText(*x);
    if (const auto *x = std::get_if<SharedText>(&v))
        return *x;
    if (const auto *x = std::get_if<SharedBytes>(&v))
        return hexText(*x);
    if (const auto *x = std::get_if<DateTimeValue>(&v))
        return formatDateTime(*x);
    if (const auto *x = std::get_if<double>(&v))
        return floatText(*x);
    if (const auto *x = std::get_if<DateTime2Value>(&v))
        return formatDateTime2(*x, 7);
    if (const auto *x = std::get_if<BoxedDecimal>(&v))
        return formatDecimal(x->get());
    if (const auto *x = std::get_if<BoxedGuid>(&v))
        return formatGuid(x->get());
    if (const auto *x = std::get_if<BoxedDateTimeOffset>(&v))
        return formatDateTimeOffset(x->get(), 7);
    return {};
}

std::u16string toText(const Value &v, const ColumnType &type)
{
    if (const auto *x = std::get_if<DateTime2Value>(&v)) {
        if (type.kind == ColumnType::Date)
            return formatDate(*x);
        if (type.kind == ColumnType::Time)
            return formatTime(*x, type.scale);
        if (type.kind == ColumnType::DateTime2)
            return formatDateTime2(*x, type.scale);
    }
    if (const auto *x = std::get_if<BoxedDateTimeOffset>(&v))
        return formatDateTimeOffset(x->get(), type.kind == ColumnType::DateTimeOffset ? type.scale : 7);
    if (const auto *x = std::get_if<BoxedDecimal>(&v)) {
        if (type.kind == ColumnType::Money || type.kind == ColumnType::SmallMoney)
            return formatMoney(x->get());
    }
    if (const auto *x = std::get_if<int64_t>(&v); x && type.kind == ColumnType::Bit)
        return *x ? u"1" : u"0";
    return toText(v);
}

namespace {

// SQL Server's order of precedence of the types: the higher one's type is a mixed expression's.
int precedence(ColumnType::Kind k)
{
    switch (k) {
    case ColumnType::SqlVariant: return 30;
    case ColumnType::Xml: return 29;
    case ColumnType::DateTimeOffset: return 28;
    case ColumnType::DateTime2: return 27;
    case ColumnType::DateTime: return 26;
    case ColumnType::SmallDateTime: return 25;
    case ColumnType::Date: return 24;
    case ColumnType::Time: return 23;
    case ColumnType::Float: return 22;
    case ColumnType::Real: return 21;
    case ColumnType::Decimal: return 20;
    case ColumnType::Money: return 19;
    case ColumnType::SmallMoney: return 18;
    case ColumnType::BigInt: return 17;
    case ColumnType::Int: return 16;
    case ColumnType::SmallInt: return 15;
    case ColumnType::TinyInt: return 14;
    case ColumnType::Bit: return 13;
    case ColumnType::NText: return 12;
    case ColumnType::Text: return 11;
    case ColumnType::Image: return 10;
    case ColumnType::UniqueIdentifier: return 9;
    case ColumnType::NVarChar: return 3;
    case ColumnType::NChar: return 2;
    case ColumnType::VarBinary: return 1;
    case ColumnType::Binary: return 0;
    }
    return 0;
}

} // namespace

ColumnType commonType(const ColumnType &a, const ColumnType &b)
{
    ColumnType out = precedence(a.kind) >= precedence(b.kind) ? a : b;
    if (isText(a.kind) && isText(b.kind))
        out.length = a.length == ColumnType::Max || b.length == ColumnType::Max ? ColumnType::Max : std::max(a.length, b.length);
    if (a.kind == ColumnType::Decimal && b.kind == ColumnType::Decimal) {
        // Room for both: the larger scale, and the larger count of digits before the point.
        const int scale = std::max(a.scale, b.scale);
        const int whole = std::max(a.precision - a.scale, b.precision - b.scale);
        out.scale = static_cast<uint8_t>(scale);
        out.precision = static_cast<uint8_t>(std::min(38, whole + scale));
    }
    out.nullable = a.nullable || b.nullable;
    return out;
}

} // namespace sim
