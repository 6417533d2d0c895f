#include "LeanProcessList.h"

#include "ChainRows.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"

#include <QStringList>

namespace {

// The first major version whose servers have sys.dm_tran_locks and hide other sessions from a login
// without VIEW SERVER STATE.
constexpr int kFirstCurrentGeneration = 9;

// Opens statement on connection and hands the open query to read; the query is gone afterwards.
template<typename Read>
void readResult(db::TMSConnection &connection, const QString &statement, Read read)
{
    db::TMSQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(statement);
    query.Open();
    read(query);
    query.Close();
}

} // namespace

QString LeanStatusStatement()
{
    return QStringLiteral("select rtrim(status) as status, count(*) as processes from master..sysprocesses "
                          "where ecid = 0 group by status");
}

QString LeanChainStatement()
{
    // The names are those of the grid's statement, so that the chains read both alike (ChainRowsOf).
    // Every context of a process that waits for another (or for what a negative number names) or that
    // another waits for: the chains fold the contexts into one node. A parallel query that waits for
    // its own contexts stands in no chain. The two lists are joined rather than asked with IN, which
    // some servers (our simulator among them) answer by reading the process table once a row.
    return QStringLiteral(
        "select p.spid, p.ecid, p.blocked, p.waittime, p.dbid, p.open_tran, rtrim(p.lastwaittype) as lastwaittype, "
        "rtrim(p.waitresource) as waitresource, rtrim(p.loginame) as loginame, rtrim(p.hostname) as hostname, "
        "rtrim(p.program_name) as program_name, db_name(p.dbid) as DBName, rtrim(p.cmd) as cmd, "
        "rtrim(p.status) as status, p.last_batch, p.login_time from master..sysprocesses p "
        "left join (select distinct blocked as spid from master..sysprocesses where blocked <> 0 and blocked <> spid) b "
        "on b.spid = p.spid "
        "left join (select distinct spid from master..sysprocesses where blocked <> 0 and blocked <> spid) w "
        "on w.spid = p.spid "
        "where b.spid is not null or w.spid is not null");
}

TWatchedServer PrepareWatchingSession(db::TMSConnection &connection, int lockTimeoutMs)
{
    connection.ExecSQL(QStringLiteral("set deadlock_priority low set lock_timeout ") + QString::number(lockTimeoutMs));
    TWatchedServer server;
    server.MajorVersion = connection.ServerMajorVersion();
    if (server.MajorVersion >= kFirstCurrentGeneration)
        connection.ExecSQL(QStringLiteral("select count(*) from sys.dm_tran_locks where 1 = 0"));
    readResult(connection, QStringLiteral("select @@servername as server_name, @@version as version_text"),
               [&server](db::TMSQuery &query) {
                   if (query.RecordCount() == 0)
                       return;
                   server.ServerName = query.FieldByName(QStringLiteral("server_name")).AsString();
                   server.VersionText = query.FieldByName(QStringLiteral("version_text")).AsString();
               });
    return server;
}

TLeanReading ReadLeanProcessList(db::TMSConnection &connection)
{
    TLeanReading reading;
    readResult(connection, LeanStatusStatement(), [&reading](db::TMSQuery &query) {
        const int status = query.FindFieldIndex(QStringLiteral("status"));
        const int processes = query.FindFieldIndex(QStringLiteral("processes"));
        const int rows = query.RecordCount();
        reading.Statuses.reserve(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            const int count = query.ValueAt(i, processes).toInt();
            reading.Statuses.emplace_back(query.ValueAt(i, status).toString(), count);
            reading.Processes += count;
        }
    });
    readResult(connection, LeanChainStatement(), [&reading](db::TMSQuery &query) { reading.ChainRows = ChainRowsOf(&query); });
    return reading;
}
