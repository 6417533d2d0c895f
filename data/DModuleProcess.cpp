// Process list and process termination part of the data module.
#include "DModule.h"
#include "ProcessStatement.h"
#include "KillFollowUp.h"
#include "SessionCheck.h"

#include "platform/db/DataSet.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/SortMarkers.h"

#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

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
    ProcessQuery->SetSQL(ProcessStatementLines());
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
    const TProcessGeneration wanted =
        serverMajorVersion >= 9 ? TProcessGeneration::WithLockView : TProcessGeneration::WithSyslocks;
    const QString current = ProcessQuery->SQLText();
    const QString oldBase = current.startsWith(ProcessStatementText(TProcessGeneration::WithSyslocks))
        ? ProcessStatementText(TProcessGeneration::WithSyslocks)
        : ProcessStatementText(TProcessGeneration::WithLockView);
    if (!current.startsWith(oldBase))
        return;
    // The sort order lives in the statement's tail; it survives the change of generation.
    const QString tail = current.mid(oldBase.size());
    const QString next = ProcessStatementText(wanted) + tail;
    if (next != current)
        ProcessQuery->SetSQLText(next);
}

void TDM::RequeryQuery(db::TDataSet *DataSet)
{
    if (!DataSet)
        return;
    ReadAgain(DataSet);
    // Each reading of the list tells how the program's kills went on.
    if (DataSet == ProcessQuery && KillFollowUp)
        KillFollowUp->ListRead(ProcessQuery);
}

void TDM::ReadAgain(db::TDataSet *DataSet)
{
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
    SortText = db::OrderFieldsText(items, ProcessStatementColumns());
}

void TDM::KillCurrentProcess()
{
    KillCurrentRow();
    RequeryQuery(ProcessQuery);
}

void TDM::KillCurrentRow()
{
    // The statement is built from the number: a server that sent its spid as text ("53; shutdown")
    // does not write the statement (a value that is no whole number raises the conversion error).
    const QString spid = QString::number(ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger());
    const QString text = QStringLiteral("Kill process №") + spid + QStringLiteral(" ") + QStringLiteral("(DB - ")
        + ProcessQuery->FieldByName(QStringLiteral("DBName")).AsString() + QStringLiteral(", ")
        + QStringLiteral("User - ") + ProcessQuery->FieldByName(QStringLiteral("loginame")).AsString()
        + QStringLiteral(", ") + QStringLiteral("Program - ")
        + ProcessQuery->FieldByName(QStringLiteral("program_name")).AsString() + QStringLiteral(")");
    TKillRecord kill{ServerName, ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger(),
                     ProcessQuery->FieldByName(QStringLiteral("login_time")).AsDateTime(),
                     QDateTime::currentDateTimeUtc(), SteadyMilliseconds(), text};
    AddHistory(hmProcessKilled, text, UserName, ServerName, QString());
    MainConnection->ExecSQL(QStringLiteral("Kill ") + spid);
    emit ProcessKilled(kill);
    if (KillFollowUp)
        KillFollowUp->Killed(ProcessQuery, text);
}

void TDM::KillConfirmedProcess(const TConfirmedSession &confirmed)
{
    const QString refusal = KillFollowUp->CheckSession(confirmed, false);
    // The box named a session; the kill is of that session or of nothing.
    if (refusal.isEmpty() && ProcessQuery->Locate(QStringLiteral("spid"), confirmed.spid)) {
        KillCurrentProcess();
        return;
    }
    AddHistory(hmProgramEvent,
               refusal.isEmpty() ? QStringLiteral("Process \u2116") + QString::number(confirmed.spid)
                                       + QStringLiteral(" is no longer listed: not killed")
                                 : refusal,
               UserName, ServerName, QString());
    RequeryQuery(ProcessQuery);
}

bool TDM::NextToUnblock(qint32 &blocker, qint32 &blocked)
{
    const int spidField = ProcessQuery->FindFieldIndex(QStringLiteral("spid"));
    const int blockedField = ProcessQuery->FindFieldIndex(QStringLiteral("blocked"));
    for (int i = 0; i < ProcessQuery->RecordCount(); ++i) {
        blocker = ProcessQuery->ValueAt(i, blockedField).toInt();
        blocked = ProcessQuery->ValueAt(i, spidField).toInt();
        if (!KillFollowUp || !KillFollowUp->RollingBack(blocker))
            return true;
        const QString note = KillFollowUp->NotKilledAgainNote(blocker);
        if (!note.isEmpty())
            AddHistory(hmProgramEvent, note, UserName, ServerName, QString());
    }
    return false;
}

void TDM::KillBlockingProcesses()
{
    AddHistory(hmProgramEvent, QStringLiteral("Start unblocking..."), UserName, ServerName, QString());
    // Declared before the filter's guard: the line on the chains is written with the whole list back.
    TKillCommandScope command(KillFollowUp, ProcessQuery);
    TFilterOff filterOff(ProcessQuery);
    RequeryQuery(ProcessQuery);

    std::optional<qint32> remembered;
    if (ProcessQuery->RecordCount() > 0)
        remembered = ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger();
    TUnblockBound bound(ProcessQuery->RecordCount());

    ProcessQuery->SetFiltered(true);
    qint32 blocker = 0;
    qint32 blocked = 0;
    // A blocker that rolls back from an earlier kill is not killed again: the next blocked row's is.
    while (ProcessQuery->RecordCount() > 0 && NextToUnblock(blocker, blocked)) {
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
