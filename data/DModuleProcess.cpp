// Process list and process termination part of the data module.
#include "DModule.h"

#include "platform/db/DataSet.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/SortMarkers.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace {

// The process query for servers of the generation that has syslocks (major version 8 and lower).
const QStringList &processQueryLines()
{
    static const QStringList lines = {
        QStringLiteral("Select * from "),
        QStringLiteral("(Select sp.spid,sp.kpid,Count(sl.spid) as block_count,sp.blocked,sp.waittype,sp.waittime,"
                       "sp.lastwaittype,"),
        QStringLiteral("sp.waitresource,sp.dbid,sp.uid,sp.cpu,Coalesce (sp.physical_io,0) as physical_io,sp.[memusage],"),
        QStringLiteral("sp.login_time,sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,"),
        QStringLiteral("sp.hostname,sp.program_name,sp.hostprocess,sp.cmd,sp.nt_domain,"),
        QStringLiteral("sp.nt_username,sp.net_address,sp.net_library,sp.loginame, 0 as suid,"),
        QStringLiteral("(Select DB_Name(sp.dbid)) as DBName"),
        QString(),
        QStringLiteral("from"),
        QStringLiteral("  sysprocesses sp left join syslocks sl on (sp.spid=sl.spid)"),
        QStringLiteral("\t"),
        QStringLiteral("group by sp.spid,sp.kpid,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,"),
        QStringLiteral("sp.waitresource,sp.dbid,sp.uid,sp.cpu,sp.physical_io,sp.[memusage],sp.login_time,"),
        QStringLiteral("sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,sp.hostname,sp.program_name,"),
        QStringLiteral("sp.hostprocess,sp.cmd,sp.nt_domain,sp.nt_username,sp.net_address,sp.net_library,"),
        QStringLiteral("sp.loginame) a"),
    };
    return lines;
}

// The same statement for servers without syslocks (SQL Server 2005 and later): the lock join reads
// sys.dm_tran_locks by its session column instead, so the result keeps its 30 columns and meanings.
QStringList currentGenerationLines()
{
    QStringList lines = processQueryLines();
    lines[1].replace(QStringLiteral("Count(sl.spid)"), QStringLiteral("Count(sl.request_session_id)"));
    lines[9] = QStringLiteral("  sysprocesses sp left join sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)");
    return lines;
}

QString joinLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// The columns of the process query's result: the only names the sort order may use. The grid's
// field names come back from its saved layout, a file that anyone who can write the working
// directory can change, so a name is never trusted to be a column.
const QStringList &processQueryColumns()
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

// The unblocking loop ends when the list shows no blocked process. A process that survives its
// kill, or blocking that the server keeps reporting, would keep it going for ever, so it also ends
// when a pass would kill the same process a fourth time running, or after as many kills as the
// list had rows at the start and a few more.
class TUnblockBound
{
public:
    static constexpr int kRepeatKills = 3;
    static constexpr int kExtraPasses = 3;

    explicit TUnblockBound(int rowsAtStart) : m_maxKills(rowsAtStart + kExtraPasses) {}

    // Whether the pass that would kill blocker (which blocks blocked) may go on; when it may not,
    // Reason() says why.
    bool Allows(qint32 blocker, qint32 blocked)
    {
        if (m_kills > 0 && blocker == m_lastKilled && m_repeats >= kRepeatKills) {
            m_reason = QStringLiteral("Unblocking stopped: process №%1 still blocks process №%2 after %3 kills.")
                           .arg(blocker).arg(blocked).arg(m_repeats);
            return false;
        }
        if (m_kills >= m_maxKills) {
            m_reason = QStringLiteral("Unblocking stopped after %1 kills: process №%2 still blocks process №%3.")
                           .arg(m_kills).arg(blocker).arg(blocked);
            return false;
        }
        return true;
    }

    void Killed(qint32 spid)
    {
        m_repeats = (m_kills > 0 && spid == m_lastKilled) ? m_repeats + 1 : 1;
        m_lastKilled = spid;
        ++m_kills;
    }

    const QString &Reason() const { return m_reason; }

private:
    int m_maxKills;
    int m_kills = 0;
    qint32 m_lastKilled = 0;
    int m_repeats = 0;
    QString m_reason;
};

// Whatever way unblocking ends, the list is left unfiltered.
class TFilterOff
{
public:
    explicit TFilterOff(db::TDataSet *dataSet) : m_dataSet(dataSet) {}
    ~TFilterOff() { m_dataSet->SetFiltered(false); }
    TFilterOff(const TFilterOff &) = delete;
    TFilterOff &operator=(const TFilterOff &) = delete;

private:
    db::TDataSet *m_dataSet;
};

} // namespace

void TDM::CreateProcessComponents()
{
    ProcessQuery = new db::TMSQuery(this);
    ProcessQuery->setObjectName(QStringLiteral("ProcessQuery"));
    ProcessQuery->SetConnection(MainConnection);
    ProcessQuery->SetSQL(processQueryLines());
    ProcessQuery->SetFetchRows(1);
    ProcessQuery->SetFetchAll(true);
    ProcessQuery->SetTrimFixedChar(true);
    ProcessQuery->SetFilter(QStringLiteral("blocked > 0"));
    ProcessQuery->SetFiltered(false);
    if (MainConnection)
        MainConnection->RegisterDataSet(ProcessQuery);

    ProcessSource = new db::TDataSource(this);
    ProcessSource->setObjectName(QStringLiteral("ProcessSource"));
    ProcessSource->SetDataSet(ProcessQuery);
}

void TDM::SelectProcessStatement(int serverMajorVersion)
{
    const QStringList wanted = serverMajorVersion >= 9 ? currentGenerationLines() : processQueryLines();
    const QString current = ProcessQuery->SQLText();
    const QString oldBase = joinLines(current.startsWith(joinLines(processQueryLines())) ? processQueryLines()
                                                                                         : currentGenerationLines());
    if (!current.startsWith(oldBase))
        return;
    // The sort order lives in the statement's tail; it survives the change of generation.
    const QString tail = current.mid(oldBase.size());
    const QString next = joinLines(wanted) + tail;
    if (next != current)
        ProcessQuery->SetSQLText(next);
}

void TDM::RequeryQuery(db::TDataSet *DataSet)
{
    if (!DataSet)
        return;
    if (!DataSet->Active()) {
        DataSet->Open();
        return;
    }
    qint32 key = -1;
    if (DataSet->RecordCount() > 0)
        key = DataSet->Fields(0).AsInteger();
    DataSet->Close();
    DataSet->Open();
    if (key != -1)
        DataSet->Locate(DataSet->FieldNameAt(0), key);
}

void TDM::GetSortString(const db::ISortMarkers *Grid, QString &SortText)
{
    const std::vector<db::TOrderItem> items = Grid ? Grid->SortMarkedFields() : std::vector<db::TOrderItem>();
    SortText = db::OrderFieldsText(items, processQueryColumns());
}

void TDM::KillCurrentProcess()
{
    KillCurrentRow();
    RequeryQuery(ProcessQuery);
}

void TDM::KillCurrentRow()
{
    const QString spid = ProcessQuery->FieldByName(QStringLiteral("spid")).AsString();
    const QString text = QStringLiteral("Kill process №") + spid + QStringLiteral(" ") + QStringLiteral("(DB - ")
        + ProcessQuery->FieldByName(QStringLiteral("DBName")).AsString() + QStringLiteral(", ")
        + QStringLiteral("User - ") + ProcessQuery->FieldByName(QStringLiteral("loginame")).AsString()
        + QStringLiteral(", ") + QStringLiteral("Program - ")
        + ProcessQuery->FieldByName(QStringLiteral("program_name")).AsString() + QStringLiteral(")");
    AddHistory(hmProcessKilled, text, UserName, ServerName, QString());
    MainConnection->ExecSQL(QStringLiteral("Kill ") + spid);
}

void TDM::KillBlockingProcesses()
{
    AddHistory(hmProgramEvent, QStringLiteral("Start unblocking..."), UserName, ServerName, QString());
    TFilterOff filterOff(ProcessQuery);
    RequeryQuery(ProcessQuery);

    std::optional<qint32> remembered;
    if (ProcessQuery->RecordCount() > 0)
        remembered = ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger();
    TUnblockBound bound(ProcessQuery->RecordCount());

    ProcessQuery->SetFiltered(true);
    while (ProcessQuery->RecordCount() > 0) {
        const qint32 blocker = ProcessQuery->FieldByName(QStringLiteral("blocked")).AsInteger();
        const qint32 blocked = ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger();
        ProcessQuery->SetFiltered(false);
        // A blocker that the list does not show cannot be killed from it: the command ends here.
        if (!ProcessQuery->Locate(QStringLiteral("spid"), blocker))
            break;
        if (!bound.Allows(blocker, blocked)) {
            AddHistory(hmProgramEvent, bound.Reason(), UserName, ServerName, QString());
            break;
        }
        KillCurrentProcess();
        bound.Killed(blocker);
        ProcessQuery->SetFiltered(true);
    }

    ProcessQuery->SetFiltered(false);
    if (remembered)
        ProcessQuery->Locate(QStringLiteral("spid"), *remembered);
    AddHistory(hmProgramEvent, QStringLiteral("End unblocking."), UserName, ServerName, QString());
}
