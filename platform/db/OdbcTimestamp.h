#pragma once

#include <QtGlobal>

#include <sql.h>
#include <sqlext.h>

namespace db {

constexpr qint64 kMsPerDay = 86400000;

// A timestamp as milliseconds since the start of Julian day 0, as the dataset keeps it: the day
// QDate::toJulianDay() gives for the date, the time of day to the millisecond (finer fractions
// dropped).
qint64 TimestampMs(const SQL_TIMESTAMP_STRUCT &ts);

} // namespace db
