#pragma once

// Rows of a reading for the recording's tests: a process by its spid, whom it waits for, how long,
// and which login it is (a spid taken by a new login has another login time).

#include "data/BlockingChains.h"
#include "data/recording/Reading.h"
#include "data/recording/ReadingBuilder.h"

#include <vector>

namespace recording_test {

struct R
{
    qint32 spid;
    qint32 blocked = 0;
    qint64 waittime = 0;
    int login = 1;                 // which login holds the spid: another number is another session
    const char *status = "sleeping";
    qint32 openTran = 0;
    qint32 ecid = 0;
};

inline QDateTime loginTime(int login)
{
    return QDateTime(QDate(2027, 1, 4), QTime(8, 0)).addSecs(login);
}

inline std::vector<TChainRow> rowsOf(const std::vector<R> &rs)
{
    std::vector<TChainRow> out;
    for (const R &r : rs) {
        TChainRow row;
        row.spid = r.spid;
        row.blocked = r.blocked;
        row.waittime = r.waittime;
        row.ecid = r.ecid;
        row.openTran = r.openTran;
        row.status = QString::fromLatin1(r.status);
        row.loginame = QStringLiteral("login%1").arg(r.spid);
        row.hostname = QStringLiteral("host");
        row.programName = QStringLiteral("app");
        row.dbName = QStringLiteral("pubs");
        row.waitresource = r.blocked ? QStringLiteral("TAB: 5:1977058079 []") : QString();
        row.lastwaittype = r.blocked ? QStringLiteral("LCK_M_X") : QString();
        row.cmd = QStringLiteral("SELECT");
        row.loginTime = loginTime(r.login);
        out.push_back(row);
    }
    return out;
}

inline TReading readingOf(const std::vector<R> &rs, int intervalMs = 2000)
{
    TReading reading;
    reading.server = {QStringLiteral("127.0.0.1,1433"), QStringLiteral("SIM"), QStringLiteral("Microsoft SQL Server")};
    reading.intervalMs = intervalMs;
    const std::vector<TChainRow> rows = rowsOf(rs);
    CountProcesses(reading.figures, rows);
    FillChains(reading, rows);
    return reading;
}

} // namespace recording_test
