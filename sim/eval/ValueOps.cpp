#include "sim/eval/ValueOps.h"

#include "sim/values/DateTime.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

bool isNumeric(ColumnType::Kind k)
{
    return k == ColumnType::SmallInt || k == ColumnType::Int || k == ColumnType::BigInt;
}

bool isText(ColumnType::Kind k)
{
    return k == ColumnType::NChar || k == ColumnType::NVarChar;
}

bool isBinary(ColumnType::Kind k)
{
    return k == ColumnType::Binary || k == ColumnType::VarBinary;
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

int precedence(ColumnType::Kind k)
{
    switch (k) {
    case ColumnType::DateTime: return 7;
    case ColumnType::BigInt: return 6;
    case ColumnType::Int: return 5;
    case ColumnType::SmallInt: return 4;
    case ColumnType::NVarChar: return 3;
    case ColumnType::NChar: return 2;
    case ColumnType::VarBinary: return 1;
    case ColumnType::Binary: return 0;
    }
    return 0;
}

} // namespace

int compareValues(const Value &a, const Value &b)
{
    if (a.index() == b.index()) {
        if (const auto *x = std::get_if<int64_t>(&a))
            return *x < std::get<int64_t>(b) ? -1 : *x > std::get<int64_t>(b) ? 1 : 0;
        if (const auto *x = std::get_if<SharedText>(&a)) {
            const SharedText &y = std::get<SharedText>(b);
            // One text shared (a row and its copy in a join) is equal without a look at it.
            return x->data() == y.data() ? 0 : compareText(*x, y);
        }
        if (const auto *x = std::get_if<SharedBytes>(&a))
            return compareBytes(*x, std::get<SharedBytes>(b));
        if (const auto *x = std::get_if<DateTimeValue>(&a))
            return compareDate(*x, std::get<DateTimeValue>(b));
        return 0;
    }
    // Mixed kinds: the text converts to the other side's type where it can.
    if (const auto *s = std::get_if<SharedText>(&a)) {
        if (const auto *n = std::get_if<int64_t>(&b)) {
            if (auto v = parseInteger(*s))
                return *v < *n ? -1 : *v > *n ? 1 : 0;
        }
        if (const auto *d = std::get_if<DateTimeValue>(&b)) {
            if (auto v = parseDateTime(*s))
                return compareDate(*v, *d);
        }
        return compareText(*s, toText(b));
    }
    if (std::holds_alternative<SharedText>(b))
        return -compareValues(b, a);
    if (const auto *n = std::get_if<int64_t>(&a)) {
        if (const auto *bytes = std::get_if<SharedBytes>(&b)) {
            int64_t v = 0;
            for (uint8_t c : *bytes)
                v = (v << 8) | c;
            return *n < v ? -1 : *n > v ? 1 : 0;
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
    return std::nullopt;
}

std::u16string toText(const Value &v)
{
    if (const auto *x = std::get_if<int64_t>(&v))
        return numberText(*x);
    if (const auto *x = std::get_if<SharedText>(&v))
        return *x;
    if (const auto *x = std::get_if<SharedBytes>(&v)) {
        static const char16_t hex[] = u"0123456789ABCDEF";
        std::u16string out = u"0x";
        for (uint8_t c : *x) {
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
        return out;
    }
    if (const auto *x = std::get_if<DateTimeValue>(&v))
        return formatDateTime(*x);
    return {};
}

ColumnType commonType(const ColumnType &a, const ColumnType &b)
{
    ColumnType out = precedence(a.kind) >= precedence(b.kind) ? a : b;
    if (isText(a.kind) && isText(b.kind))
        out.length = std::max(a.length, b.length);
    out.nullable = a.nullable || b.nullable;
    return out;
}

Value convertValue(const Value &v, const ColumnType &to, bool modernMessages)
{
    if (isNull(v))
        return v;
    switch (to.kind) {
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt: {
        if (std::holds_alternative<DateTimeValue>(v))
            return int64_t(std::get<DateTimeValue>(v).days);
        auto n = toInteger(v);
        const std::u16string typeName = to.kind == ColumnType::SmallInt ? u"smallint" : to.kind == ColumnType::Int ? u"int" : u"bigint";
        if (!n)
            throw SqlError(msg::conversionFailed(toText(v), typeName, modernMessages), SqlError::Batch);
        const int64_t lo = to.kind == ColumnType::SmallInt ? -32768 : to.kind == ColumnType::Int ? INT32_MIN : INT64_MIN;
        const int64_t hi = to.kind == ColumnType::SmallInt ? 32767 : to.kind == ColumnType::Int ? INT32_MAX : INT64_MAX;
        if (*n < lo || *n > hi)
            throw SqlError(msg::error(8115, 16, 2, u"Arithmetic overflow error converting expression to data type " + typeName + u"."),
                           SqlError::Batch);
        return *n;
    }
    case ColumnType::NChar:
    case ColumnType::NVarChar: {
        std::u16string s = toText(v);
        if (to.length > 0 && s.size() > static_cast<size_t>(to.length))
            s.resize(static_cast<size_t>(to.length));
        return s;
    }
    case ColumnType::Binary:
    case ColumnType::VarBinary: {
        if (const auto *b = std::get_if<SharedBytes>(&v))
            return *b;
        if (const auto *n = std::get_if<int64_t>(&v)) {
            std::vector<uint8_t> out(4);
            for (int i = 0; i < 4; ++i)
                out[3 - i] = static_cast<uint8_t>((*n >> (8 * i)) & 0xFF);
            return out;
        }
        const std::u16string s = toText(v);
        std::vector<uint8_t> out;
        for (char16_t c : s) {
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        return out;
    }
    case ColumnType::DateTime: {
        if (std::holds_alternative<DateTimeValue>(v))
            return v;
        if (const auto *n = std::get_if<int64_t>(&v))
            return DateTimeValue{static_cast<int32_t>(*n), 0};
        if (auto d = parseDateTime(toText(v)))
            return *d;
        if (modernMessages)
            throw SqlError(msg::error(241, 16, 1, u"Conversion failed when converting date and/or time from character string."),
                           SqlError::Batch);
        throw SqlError(msg::error(241, 16, 1, u"Syntax error converting datetime from character string."), SqlError::Batch);
    }
    }
    return v;
}

} // namespace sim
