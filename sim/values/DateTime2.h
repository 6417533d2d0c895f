#pragma once

// The date and time types of SQL Server 2008 on (date, time, datetime2, datetimeoffset): their
// parts, their texts, and their conversions from and to datetime.

#include "sim/values/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;

// Days since 0001-01-01 of a civil date.
int64_t daysSince0001(int year, int month, int day);
DateTime2Value makeDateTime2(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int64_t fraction = 0);

DateTime2Value toDateTime2(DateTimeValue t);
// To the datetime type's 1/300 s; nothing outside its years (1753 to 9999).
std::optional<DateTimeValue> toDateTime(DateTime2Value t);
// Rounded to `scale` decimals of the second, as a column of that scale keeps it.
DateTime2Value roundToScale(DateTime2Value t, int scale);
DateTime2Value localTime(const DateTimeOffsetValue &v);

// "2024-05-01", "2024-05-01 08:30:00.1234567", "2024-05-01T08:30", "08:30:00.5" (the date then
// 1900-01-01) and "20240501"; nothing for anything else.
std::optional<DateTime2Value> parseDateTime2(std::u16string_view text);
// As parseDateTime2, with an offset "+02:00" or "-05:30" after it (none: +00:00).
std::optional<DateTimeOffsetValue> parseDateTimeOffset(std::u16string_view text);

// The texts CAST gives: "2024-05-01", "08:30:00.1234567", "2024-05-01 08:30:00.1234567" and with
// " +02:00" after it; a scale of 0 has no decimals.
std::u16string formatDate(DateTime2Value t);
std::u16string formatTime(DateTime2Value t, int scale);
std::u16string formatDateTime2(DateTime2Value t, int scale);
std::u16string formatDateTimeOffset(const DateTimeOffsetValue &v, int scale);

} // namespace sim
