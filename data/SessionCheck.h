#pragma once

// A kill hits only the session that was confirmed: a spid alone does not say which session it is,
// since the server hands a freed spid to the next login. Right before a confirmed kill the program
// reads the spid's session once more and compares.

#include <QDateTime>
#include <QString>

#include <optional>

namespace db {
class TDataSet;
class TMSQuery;
} // namespace db

// What tells one session on a spid from a later one: when it logged in, and as whom.
struct TConfirmedSession
{
    qint32 spid = 0;
    QDateTime loginTime;
    QString loginame;
};

// The spid's session as the server lists it right now.
struct TSessionNow
{
    bool listed = false;
    QDateTime loginTime;
    QString loginame;
    int waiters = 0; // processes that wait for it
    bool waits = false; // it waits for another process itself
};

// The session of spid in a reading of the process list (its first row), if listed.
std::optional<TConfirmedSession> ListedSession(db::TDataSet *list, qint32 spid);

// One small statement: the spid's login time and login, and whether it heads a chain.
QString SessionCheckStatement(qint32 spid);
// Runs it on the query's connection; raises the server's error as every statement does.
TSessionNow ReadSessionNow(db::TMSQuery *query, qint32 spid);

// Empty when the kill may go; otherwise the history's note on why the process is not killed.
// mustHead: Kill head blockers kills only a process that still heads a chain.
QString NotTheConfirmedSession(const TConfirmedSession &confirmed, const TSessionNow &now, bool mustHead);
