#pragma once

// decimal, numeric and the money types: exact numbers of up to 38 digits with a scale.

#include "sim/values/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

constexpr int MaxDecimalPrecision = 38;

Int128 pow10i(int n); // 10^n, n from 0 to 38

DecimalValue decimalFromInteger(int64_t n);
// The nearest value of that scale (half away from zero), as a conversion of a float gives it;
// nothing for a value beyond 38 digits.
std::optional<DecimalValue> decimalFromDouble(double d, int scale);
double toDouble(const DecimalValue &d);
// The integer part, truncated as CAST(1.9 AS int) truncates; nothing beyond int64.
std::optional<int64_t> decimalToInteger(const DecimalValue &d);

// The value at another scale, rounded half away from zero where digits go.
DecimalValue rescale(const DecimalValue &d, int scale);
// The digits of the value (at least 1).
int decimalDigits(const DecimalValue &d);
// Whether the value fits decimal(precision, scale) once rescaled to it.
bool fitsPrecision(const DecimalValue &d, int precision, int scale);

int compareDecimals(const DecimalValue &a, const DecimalValue &b);

// "12.50", "-0.5", ".5", "+3", "1e3" (as 1000); nothing for anything else or beyond 38 digits.
std::optional<DecimalValue> parseDecimal(std::u16string_view text);
// With every digit of its scale: "12.50" for 1250 at scale 2, "-0.5", "0".
std::u16string formatDecimal(const DecimalValue &d);
// money's default text: two decimals, rounded ("12.35" for 12.3456).
std::u16string formatMoney(const DecimalValue &d);

// Sum, difference and product at the scale of the result (the larger scale for + and -, the sum
// of the scales for *); nothing on overflow of 38 digits. Quotient at `scale` decimals; nothing
// for a division by zero is the caller's (it checks first).
std::optional<DecimalValue> addDecimals(const DecimalValue &a, const DecimalValue &b, bool subtract);
std::optional<DecimalValue> multiplyDecimals(const DecimalValue &a, const DecimalValue &b);
std::optional<DecimalValue> divideDecimals(const DecimalValue &a, const DecimalValue &b, int scale);

} // namespace sim
