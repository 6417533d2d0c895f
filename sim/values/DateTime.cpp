#include "sim/values/DateTime.h"

#include "sim/text/Text.h"
#include "sim/values/CivilDays.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace sim {

namespace {

constexpr int64_t kTicksPerDay = 24LL * 60 * 60 * 300;

const int kEpoch = static_cast<int>(daysFromCivil(1900, 1, 1));

} // namespace

DateTimeValue DateTimeValue::now()
{
    using namespace std::chrono;
    const auto t = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(t);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    return makeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                        static_cast<int>(ms));
}

DateTimeValue makeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    DateTimeValue v;
    v.days = static_cast<int>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
    v.ticks = static_cast<uint32_t>(((hour * 60 + minute) * 60 + second) * 300 + (millisecond * 3 + 5) / 10);
    return v;
}

DateTimeValue addMilliseconds(DateTimeValue t, int64_t ms)
{
    int64_t total = static_cast<int64_t>(t.days) * kTicksPerDay + t.ticks + ms * 3 / 10;
    DateTimeValue v;
    int64_t days = total / kTicksPerDay;
    int64_t ticks = total % kTicksPerDay;
    if (ticks < 0) {
        ticks += kTicksPerDay;
        --days;
    }
    v.days = static_cast<int32_t>(days);
    v.ticks = static_cast<uint32_t>(ticks);
    return v;
}

int64_t millisecondsBetween(DateTimeValue from, DateTimeValue to)
{
    const int64_t a = static_cast<int64_t>(from.days) * kTicksPerDay + from.ticks;
    const int64_t b = static_cast<int64_t>(to.days) * kTicksPerDay + to.ticks;
    return (b - a) * 10 / 3;
}

std::optional<DateTimeValue> parseDateTime(std::u16string_view text)
{
    const std::string s = toUtf8(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    char sep = 0;
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d.%3d", &y, &mo, &d, &sep, &h, &mi, &sec, &ms);
    if (n < 3) {
        n = std::sscanf(s.c_str(), "%4d%2d%2d", &y, &mo, &d);
        if (n != 3 || s.size() != 8)
            return std::nullopt;
    } else if (n > 3 && sep != ' ' && sep != 'T') {
        return std::nullopt;
    }
    if (y < 1753 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    return makeDateTime(y, mo, d, h, mi, sec, ms);
}

std::u16string formatDateTime(DateTimeValue t)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int y = 0;
    unsigned m = 1, d = 1;
    civilFromDays(t.days + kEpoch, y, m, d);
    const unsigned minutes = t.ticks / 300 / 60;
    unsigned hour = minutes / 60;
    const unsigned minute = minutes % 60;
    const char *half = hour >= 12 ? "PM" : "AM";
    hour %= 12;
    if (hour == 0)
        hour = 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %2u %d %2u:%02u%s", months[m - 1], d, y, hour, minute, half);
    return toUtf16(buf);
}

} // namespace sim
