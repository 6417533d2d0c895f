#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace widgets {

// The locale's long time format as a regional setting knows it: Qt's long format also names the
// time zone, which the regional long time format has not.
QString LongTimeFormat(const QLocale &locale = QLocale());

QString ShortDateText(const QDate &date, const QLocale &locale = QLocale());
QString LongTimeText(const QTime &time, const QLocale &locale = QLocale());

} // namespace widgets
