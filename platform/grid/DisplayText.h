#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace grid {

// The text that a cell shows for a field value: null as empty, date-times as the locale's short
// date and long time (no time zone), binary as 0x followed by upper-case hex, text as given.
QString DisplayText(const QVariant &value, const QLocale &locale);

// The locale's long time format without its time-zone part.
QString LongTimeFormat(const QLocale &locale);

// Whether a value is shown right-aligned, as numbers are.
bool IsNumericValue(const QVariant &value);

} // namespace grid
