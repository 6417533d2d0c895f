#pragma once

// The names of the things that processes wait for, asked of the server once per resource and
// connection: "pubs.dbo.authors, index UPKCL_auidind (KEY: 5:72057594043236352 (8194443284a0))".

#include "WaitResource.h"

#include <QHash>
#include <QString>

#include <functional>

namespace db {
class TMSQuery;
}
class TRepeatedRefusals;

class TWaitResourceNames
{
public:
    // query gives the closed query that the names are read with, on the open connection (and
    // raises when none is open); refusals keeps a refusal that every reading repeats out of the history.
    TWaitResourceNames(std::function<db::TMSQuery *()> query, TRepeatedRefusals &refusals);

    // The connection opened or closed: names resolved on the old one are forgotten.
    void Clear();

    // The wait resource as the page shows it: its name before the server's text, or the text alone
    // where it names nothing the server can name. budget: how many questions this call may still
    // ask the server; it is counted down, and at 0 an unknown resource shows its ids until the
    // next reading. A refusal or an error of the server leaves the ids for good on this connection;
    // a lost link goes on to the caller.
    QString Describe(const QString &waitresource, int &budget);
    // Whether Describe would answer without asking the server.
    bool Known(const QString &waitresource) const;

private:
    QString Name(const TWaitResource &resource);
    QString DatabaseName(qint32 dbid);

    std::function<db::TMSQuery *()> m_query;
    TRepeatedRefusals &m_refusals;
    QHash<QString, QString> m_names; // TWaitResource::CacheKey() -> name, "" when the server cannot say
    QHash<qint32, QString> m_databaseNames;
};
