#include "sim/values/DateTime2.h"

#include "sim/text/Text.h"
#include "sim/values/CivilDays.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

const int64_t kEpoch0001 = daysFromCivil(1, 1, 1);
const int64_t kDays1900 = daysFromCivil(1900, 1, 1) - kEpoch0001;

int64_t pow10(int n)
{
    int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

bool validDate(int y, int m, int d)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "hh:mm[:ss[.fffffff]]" from position i; the ticks since midnight.
std::optional<int64_t> parseClock(const std::string &s, size_t &i)
{
    int h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(s.c_str() + i, "%2d:%2d%n", &h, &mi, &used) < 2)
        return std::nullopt;
    i += size_t(used);
    if (i < s.size() && s[i] == ':') {
        if (std::sscanf(s.c_str() + i, ":%2d%n", &sec, &used) < 1)
            return std::nullopt;
        i += size_t(used);
    }
    int64_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (digits < 7) {
                fraction = fraction * 10 + (s[i] - '0');
                ++digits;
            }
            ++i;
        }
        fraction *= pow10(7 - digits);
    }
    if (h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    return ((h * 60LL + mi) * 60 + sec) * TicksPerSecond + fraction;
}

// "yyyy-mm-dd" or "yyyymmdd" from the start; the days since 0001-01-01.
std::optional<int64_t> parseDay(const std::string &s, size_t &i)
{
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 && used >= 8) {
        i = size_t(used);
    } else if (s.size() >= 8 && std::sscanf(s.c_str(), "%4d%2d%2d%n", &y, &m, &d, &used) == 3 && used == 8) {
        i = 8;
    } else {
        return std::nullopt;
    }
    if (!validDate(y, m, d))
        return std::nullopt;
    return daysSince0001(y, m, d);
}

std::string trimmed(std::u16string_view text)
{
    std::string s = toUtf8(text);
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::u16string fractionText(int64_t ticksOfSecond, int scale)
{
    if (scale <= 0)
        return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(ticksOfSecond));
    return toUtf16(std::string(buf, buf + 1 + scale));
}

} // namespace

int64_t daysSince0001(int year, int month, int day)
{
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch0001;
}

DateTime2Value makeDateTime2(int year, int month, int day, int hour, int minute, int second, int64_t fraction)
{
    return DateTime2Value{daysSince0001(year, month, day) * TicksPerDay + ((hour * 60LL + minute) * 60 + second) * TicksPerSecond
                          + fraction};
}

DateTime2Value toDateTime2(DateTimeValue t)
{
    // 1/300 s in 100 ns units, rounded as the server converts them.
    const int64_t ticks = (int64_t(t.ticks) * TicksPerSecond + 150) / 300;
    return DateTime2Value{(kDays1900 + t.days) * TicksPerDay + ticks};
}

std::optional<DateTimeValue> toDateTime(DateTime2Value t)
{
    int64_t days = t.ticks / TicksPerDay - kDays1900;
    int64_t ofDay = (t.ticks % TicksPerDay * 300 + TicksPerSecond / 2) / TicksPerSecond;
    if (ofDay >= 300LL * 86400) {
        ofDay -= 300LL * 86400;
        ++days;
    }
    int y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days + kDays1900 + kEpoch0001, y, m, d);
    if (y < 1753 || y > 9999)
        return std::nullopt;
    return DateTimeValue{static_cast<int32_t>(days), static_cast<uint32_t>(ofDay)};
}

DateTime2Value roundToScale(DateTime2Value t, int scale)
{
    const int64_t unit = pow10(7 - std::max(0, std::min(7, scale)));
    return DateTime2Value{(t.ticks + unit / 2) / unit * unit};
}

DateTime2Value localTime(const DateTimeOffsetValue &v)
{
    return DateTime2Value{v.utcTicks + int64_t(v.offsetMinutes) * 60 * TicksPerSecond};
}

std::optional<DateTime2Value> parseDateTime2(std::u16string_view text)
{
    const std::string s = trimmed(text);
    size_t i = 0;
    int64_t day = kDays1900;
    const auto parsedDay = parseDay(s, i);
    if (parsedDay) {
        day = *parsedDay;
        if (i == s.size())
            return DateTime2Value{day * TicksPerDay};
        if (s[i] != ' ' && s[i] != 'T')
            return std::nullopt;
        ++i;
    }
    const auto clock = parseClock(s, i);
    if (!clock || i != s.size())
        return std::nullopt;
    return DateTime2Value{day * TicksPerDay + *clock};
}

std::optional<DateTimeOffsetValue> parseDateTimeOffset(std::u16string_view text)
{
    std::u16string s(text);
    while (!s.empty() && s.back() == u' ')
        s.pop_back();
    int16_t offset = 0;
    const size_t sign = s.find_last_of(u"+-");
    if (sign != std::u16string::npos && sign + 6 == s.size() && s[sign + 3] == u':' && sign > 10) {
        const std::string o = toUtf8(s.substr(sign + 1));
        const int h = std::atoi(o.substr(0, 2).c_str()), m = std::atoi(o.substr(3, 2).c_str());
        if (h > 14 || m > 59 || h * 60 + m > 840)
            return std::nullopt;
        offset = static_cast<int16_t>((s[sign] == u'-' ? -1 : 1) * (h * 60 + m));
        s.resize(sign);
    } else if (!s.empty() && (s.back() == u'Z' || s.back() == u'z')) {
        s.pop_back();
    }
    const auto local = parseDateTime2(s);
    if (!local)
        return std::nullopt;
    return DateTimeOffsetValue{local->ticks - int64_t(offset) * 60 * TicksPerSecond, offset};
}

std::u16string formatDate(DateTime2Value t)
{
    int y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(t.ticks / TicksPerDay + kEpoch0001, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return toUtf16(buf);
}

std::u16string formatTime(DateTime2Value t, int scale)
{
    const int64_t ofDay = roundToScale(DateTime2Value{t.ticks % TicksPerDay}, scale).ticks % TicksPerDay;
    const int64_t secs = ofDay / TicksPerSecond;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    return toUtf16(buf) + fractionText(ofDay % TicksPerSecond, scale);
}

std::u16string formatDateTime2(DateTime2Value t, int scale)
{
    const DateTime2Value r = roundToScale(t, scale);
    return formatDate(r) + u" " + formatTime(r, scale);
}

std::u16string formatDateTimeOffset(const DateTimeOffsetValue &v, int scale)
{
    const int m = v.offsetMinutes < 0 ? -v.offsetMinutes : v.offsetMinutes;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %c%02d:%02d", v.offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    return formatDateTime2(localTime(v), scale) + toUtf16(buf);
}

} // namespace sim
