// The dataset's own count of a timestamp's days must agree with QDate's, which it replaces for the
// dates servers give; the dates it does not count itself still go through QDate.
#include "platform/db/OdbcTimestamp.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

SQL_TIMESTAMP_STRUCT at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        unsigned fraction = 0)
{
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = SQLSMALLINT(year);
    ts.month = SQLUSMALLINT(month);
    ts.day = SQLUSMALLINT(day);
    ts.hour = SQLUSMALLINT(hour);
    ts.minute = SQLUSMALLINT(minute);
    ts.second = SQLUSMALLINT(second);
    ts.fraction = fraction;
    return ts;
}

qint64 byQDate(int year, int month, int day, qint64 msOfDay = 0)
{
    return QDate(year, month, day).toJulianDay() * db::kMsPerDay + msOfDay;
}

} // namespace

TEST(Timestamp, EveryDayOfTheYearsThatTestTheLeapRules)
{
    // Year 1, leap and common years, the centuries that are and are not leap years, the Gregorian
    // reform, SQL Server's datetime range (1753 to 9999) and smalldatetime's (1900 to 2079).
    for (const int year : {1, 4, 100, 400, 1582, 1600, 1700, 1752, 1753, 1899, 1900, 1970, 2000, 2024, 2026, 2079,
                           2100, 9999}) {
        const QDate first(year, 1, 1);
        for (QDate d = first; d.year() == year; d = d.addDays(1)) {
            ASSERT_EQ(db::TimestampMs(at(d.year(), d.month(), d.day())), byQDate(d.year(), d.month(), d.day()))
                << d.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(Timestamp, TimeOfDayToTheMillisecond)
{
    // The fraction is in nanoseconds; what is finer than a millisecond is dropped, as before.
    EXPECT_EQ(db::TimestampMs(at(2026, 12, 30, 23, 59, 59, 997000000)), byQDate(2026, 12, 30, 86399997));
    EXPECT_EQ(db::TimestampMs(at(2026, 12, 30, 10, 40, 0, 1999999)), byQDate(2026, 12, 30, 38400001));
    EXPECT_EQ(db::TimestampMs(at(1900, 1, 1)), byQDate(1900, 1, 1));
}

TEST(Timestamp, DatesBeforeYearOneGoThroughQDate)
{
    // QDate counts 1 BC as year -1; those days are left to it.
    EXPECT_EQ(db::TimestampMs(at(-1, 3, 1, 12)), byQDate(-1, 3, 1, 12 * 3600000));
    EXPECT_EQ(db::TimestampMs(at(-4713, 11, 24)), byQDate(-4713, 11, 24));
}
