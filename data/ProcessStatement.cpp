#include "ProcessStatement.h"

#include "ProcessStatementText.h"

namespace {

QStringList withSyslocks()
{
    return QString::fromLatin1(kProcessStatementSource).split(QLatin1Char('\n'));
}

// For servers without syslocks the lock join reads sys.dm_tran_locks by its session column instead, so
// the result keeps its 30 columns and meanings.
QStringList withLockView()
{
    QStringList lines = withSyslocks();
    lines[1].replace(QStringLiteral("Count(sl.spid)"), QStringLiteral("Count(sl.request_session_id)"));
    lines[9] = QStringLiteral("  sysprocesses sp left join sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)");
    return lines;
}

} // namespace

const QStringList &ProcessStatementLines(TProcessGeneration generation)
{
    static const QStringList syslocks = withSyslocks();
    static const QStringList lockView = withLockView();
    return generation == TProcessGeneration::WithLockView ? lockView : syslocks;
}

QString ProcessStatementText(TProcessGeneration generation)
{
    return ProcessStatementLines(generation).join(QStringLiteral("\r\n"));
}

// The grid's field names come back from its saved layout, a file that anyone who can write the working
// directory can change, so a name is never trusted to be a column.
const QStringList &ProcessStatementColumns()
{
    static const QStringList columns = {
        QStringLiteral("spid"), QStringLiteral("kpid"), QStringLiteral("block_count"), QStringLiteral("blocked"),
        QStringLiteral("waittype"), QStringLiteral("waittime"), QStringLiteral("lastwaittype"),
        QStringLiteral("waitresource"), QStringLiteral("dbid"), QStringLiteral("uid"), QStringLiteral("cpu"),
        QStringLiteral("physical_io"), QStringLiteral("memusage"), QStringLiteral("login_time"),
        QStringLiteral("last_batch"), QStringLiteral("ecid"), QStringLiteral("open_tran"), QStringLiteral("status"),
        QStringLiteral("sid"), QStringLiteral("hostname"), QStringLiteral("program_name"),
        QStringLiteral("hostprocess"), QStringLiteral("cmd"), QStringLiteral("nt_domain"),
        QStringLiteral("nt_username"), QStringLiteral("net_address"), QStringLiteral("net_library"),
        QStringLiteral("loginame"), QStringLiteral("suid"), QStringLiteral("DBName"),
    };
    return columns;
}
