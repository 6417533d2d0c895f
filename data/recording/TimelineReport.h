#pragma once

// The report of a stretch of the recording, for the postmortem: one HTML file that needs nothing
// else (the chart in it as SVG, no script, nothing fetched), and beside it a CSV of the readings'
// figures. Every text of the server's is escaped: nothing a server sent can run or draw in the report.

#include "RecordingStore.h"

#include <QDateTime>
#include <QString>

#include <vector>

struct TReportContent
{
    TRecordedServer server;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QString programVersion;
    QString timeZone;           // e.g. "Europe/Berlin, UTC+01:00"
    qint64 intervalMs = 0;      // the interval most readings had
    QString chartSvg;           // an SVG document; empty where the chart could not be drawn
    std::vector<TEpisodeRecord> episodes;
    std::vector<TReadingSummary> readings;
    QDateTime made;
    QString csvName;            // the CSV's file name, which the page names (WriteReport sets it)
};

QString ReportHtml(const TReportContent &content);
QString ReportCsv(const std::vector<TReadingSummary> &readings);
// The CSV's path beside the report: the same name with ".csv".
QString ReportCsvPath(const QString &htmlPath);
// Writes both, each whole or not at all (a file that cannot be written leaves none half written).
// Throws vcl::Exception with one message that says which path and why.
void WriteReport(const QString &htmlPath, const TReportContent &content);
// The system's time zone as the report names it.
QString LocalTimeZoneText();
