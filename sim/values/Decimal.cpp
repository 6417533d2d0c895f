#include "sim/values/Decimal.h"

#include "sim/text/Text.h"

#include <cmath>

namespace sim {

namespace {

Int128 absolute(Int128 v) { return v < 0 ? -v : v; }

// The largest magnitude of 38 digits.
const Int128 kLimit = pow10i(38) - 1;

bool inRange(Int128 v) { return absolute(v) <= kLimit; }

} // namespace

Int128 pow10i(int n)
{
    Int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

DecimalValue decimalFromInteger(int64_t n)
{
    return DecimalValue{Int128(n), 0};
}

std::optional<DecimalValue> decimalFromDouble(double d, int scale)
{
    if (!std::isfinite(d))
        return std::nullopt;
    const long double scaled = std::round(static_cast<long double>(d) * static_cast<long double>(pow10i(scale)));
    if (std::fabs(scaled) >= 1e38L)
        return std::nullopt;
    return DecimalValue{static_cast<Int128>(scaled), static_cast<uint8_t>(scale)};
}

double toDouble(const DecimalValue &d)
{
    return static_cast<double>(static_cast<long double>(d.unscaled) / static_cast<long double>(pow10i(d.scale)));
}

std::optional<int64_t> decimalToInteger(const DecimalValue &d)
{
    const Int128 whole = d.unscaled / pow10i(d.scale);
    if (whole > INT64_MAX || whole < INT64_MIN)
        return std::nullopt;
    return static_cast<int64_t>(whole);
}

DecimalValue rescale(const DecimalValue &d, int scale)
{
    if (scale >= d.scale)
        return DecimalValue{d.unscaled * pow10i(scale - d.scale), static_cast<uint8_t>(scale)};
    const Int128 unit = pow10i(d.scale - scale);
    Int128 q = d.unscaled / unit;
    const Int128 r = d.unscaled % unit;
    if (absolute(r) * 2 >= unit)
        q += d.unscaled < 0 ? -1 : 1;
    return DecimalValue{q, static_cast<uint8_t>(scale)};
}

int decimalDigits(const DecimalValue &d)
{
    Int128 v = absolute(d.unscaled);
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

bool fitsPrecision(const DecimalValue &d, int precision, int scale)
{
    const DecimalValue r = rescale(d, scale);
    return absolute(r.unscaled) < pow10i(precision);
}

int compareDecimals(const DecimalValue &a, const DecimalValue &b)
{
    const int scale = std::max(a.scale, b.scale);
    // Both at the larger scale; beyond 38 digits the integer parts decide.
    const Int128 x = a.unscaled, y = b.unscaled;
    const Int128 wx = x / pow10i(a.scale), wy = y / pow10i(b.scale);
    if (absolute(wx) >= pow10i(38 - scale) || absolute(wy) >= pow10i(38 - scale))
        return wx < wy ? -1 : wx > wy ? 1 : 0;
    const Int128 ax = x * pow10i(scale - a.scale), by = y * pow10i(scale - b.scale);
    return ax < by ? -1 : ax > by ? 1 : 0;
}

std::optional<DecimalValue> parseDecimal(std::u16string_view text)
{
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    Int128 v = 0;
    int digits = 0, scale = 0;
    bool point = false, any = false;
    for (; i < end; ++i) {
        const char16_t c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            break;
        any = true;
        if (digits > 0 || c != u'0')
            ++digits;
        if (digits > MaxDecimalPrecision)
            return std::nullopt;
        v = v * 10 + (c - u'0');
        if (point)
            ++scale;
    }
    if (!any)
        return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        const std::string e = toUtf8(text.substr(i + 1, end - i - 1));
        char *stop = nullptr;
        const long exponent = std::strtol(e.c_str(), &stop, 10);
        if (e.empty() || *stop != 0 || exponent > 38 || exponent < -38)
            return std::nullopt;
        for (long k = 0; k < exponent; ++k) {
            if (scale > 0)
                --scale;
            else
                v *= 10;
        }
        scale += exponent < 0 ? int(-exponent) : 0;
        i = end;
    }
    if (i != end || scale > MaxDecimalPrecision || !inRange(v))
        return std::nullopt;
    return DecimalValue{negative ? -v : v, static_cast<uint8_t>(scale)};
}

std::u16string formatDecimal(const DecimalValue &d)
{
    Int128 v = absolute(d.unscaled);
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + int(v % 10)));
        v /= 10;
    } while (v > 0);
    while (digits.size() <= d.scale)
        digits.insert(digits.begin(), u'0');
    if (d.scale > 0)
        digits.insert(digits.end() - d.scale, u'.');
    if (d.unscaled < 0)
        digits.insert(digits.begin(), u'-');
    return digits;
}

std::u16string formatMoney(const DecimalValue &d)
{
    return formatDecimal(rescale(d, 2));
}

std::optional<DecimalValue> addDecimals(const DecimalValue &a, const DecimalValue &b, bool subtract)
{
    const int scale = std::max(a.scale, b.scale);
    const DecimalValue x = rescale(a, scale), y = rescale(b, scale);
    const Int128 r = subtract ? x.unscaled - y.unscaled : x.unscaled + y.unscaled;
    if (!inRange(r))
        return std::nullopt;
    return DecimalValue{r, static_cast<uint8_t>(scale)};
}

std::optional<DecimalValue> multiplyDecimals(const DecimalValue &a, const DecimalValue &b)
{
    // Digits past 38 go from the scale first, as the server's result type keeps at least six.
    DecimalValue x = a, y = b;
    while (decimalDigits(x) + decimalDigits(y) > MaxDecimalPrecision + 1 && (x.scale > 0 || y.scale > 0)) {
        if (x.scale >= y.scale && x.scale > 0)
            x = rescale(x, x.scale - 1);
        else
            y = rescale(y, y.scale - 1);
    }
    if (decimalDigits(x) + decimalDigits(y) > MaxDecimalPrecision + 1)
        return std::nullopt;
    const Int128 r = x.unscaled * y.unscaled;
    if (!inRange(r))
        return std::nullopt;
    return DecimalValue{r, static_cast<uint8_t>(x.scale + y.scale)};
}

std::optional<DecimalValue> divideDecimals(const DecimalValue &a, const DecimalValue &b, int scale)
{
    if (b.unscaled == 0)
        return std::nullopt;
    // a / b at `scale`: (a.unscaled * 10^(scale + b.scale - a.scale)) / b.unscaled, rounded.
    const int shift = scale + b.scale - a.scale;
    Int128 num = a.unscaled;
    Int128 den = b.unscaled;
    if (shift >= 0) {
        if (decimalDigits(a) + shift > MaxDecimalPrecision)
            return std::nullopt;
        num *= pow10i(shift);
    } else {
        if (decimalDigits(b) - shift > MaxDecimalPrecision)
            return DecimalValue{0, static_cast<uint8_t>(scale)};
        den *= pow10i(-shift);
    }
    Int128 q = num / den;
    const Int128 r = num % den;
    if (absolute(r) * 2 >= absolute(den))
        q += (num < 0) != (den < 0) ? -1 : 1;
    if (!inRange(q))
        return std::nullopt;
    return DecimalValue{q, static_cast<uint8_t>(scale)};
}

} // namespace sim
