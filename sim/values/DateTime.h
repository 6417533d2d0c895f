#pragma once

// The datetime type's arithmetic: days since 1900-01-01 and 1/300 seconds since midnight.

#include "sim/values/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

DateTimeValue makeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
DateTimeValue addMilliseconds(DateTimeValue t, int64_t ms);
int64_t millisecondsBetween(DateTimeValue from, DateTimeValue to);
// "2024-05-01 08:30:00", "2024-05-01T08:30:00.123", "20240501"; nothing for anything else.
std::optional<DateTimeValue> parseDateTime(std::u16string_view text);
// The server's default conversion to text: "May  3 2005 11:18PM".
std::u16string formatDateTime(DateTimeValue t);

} // namespace sim
