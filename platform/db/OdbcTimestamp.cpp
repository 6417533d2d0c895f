#include "OdbcTimestamp.h"

#include <QDate>

namespace db {

// Dates of the proleptic Gregorian calendar from year 1 on are counted here, with the Calendar
// FAQ's formula that QDate uses too, without building a QDate for each of the many timestamps of a
// long list; any other date (year 0 or before, a day that does not exist) goes through QDate.
qint64 TimestampMs(const SQL_TIMESTAMP_STRUCT &ts)
{
    const qint64 ms = ((qint64(ts.hour) * 60 + ts.minute) * 60 + ts.second) * 1000 + ts.fraction / 1000000;
    const int year = ts.year, month = ts.month, day = ts.day;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return QDate(year, month, day).toJulianDay() * kMsPerDay + ms;
    const qint64 a = month < 3 ? 1 : 0;
    const qint64 y = qint64(year) + 4800 - a;
    const qint64 m = month + 12 * a - 3;
    const qint64 julianDay = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return julianDay * kMsPerDay + ms;
}

} // namespace db
