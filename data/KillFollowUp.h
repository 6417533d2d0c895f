#pragma once

// What follows the program's kills. A kill of a session with much work to undo does not end it: the
// server rolls its transaction back first, holding its locks, and the chain stays. The follow-up asks
// the server how far each rollback has come (KILL n WITH STATUSONLY), at each reading of the process
// list and when the Blocking page asks, writes one entry when a rollback ends, and one line on what
// each kill (or each command of several kills) did to the chain it headed.

#include "RollbackProgress.h"
#include "SessionCheck.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <optional>
#include <vector>

class TDM;
class TWaitGraph;

namespace db {
class TDataSet;
class TMSQuery;
struct TMSErrorRecord;
} // namespace db

class TKillFollowUp : public QObject
{
    Q_OBJECT
public:
    explicit TKillFollowUp(TDM &dm);
    ~TKillFollowUp() override;

    // The connection opened or is about to close: nothing of the old one is followed.
    void ConnectionChanged();

    // Right before a confirmed kill: empty when spid is still the session confirmed (and, for
    // mustHead, still heads a chain); otherwise the note for the history. One small statement.
    QString CheckSession(const TConfirmedSession &confirmed, bool mustHead);
    // Right after a kill statement went through for the current row of list (its filter off).
    void Killed(db::TDataSet *list, const QString &killEntry);
    // After each reading of the process list.
    void ListRead(db::TDataSet *list);
    // Asks after each rollback under way that was not asked within the last second. True when one is
    // no longer reported: a reading of the list then tells how it ended.
    bool Poll();

    // Kill-all and Kill head blockers: the chains their kills headed get one line, at the end.
    void BeginCommand();
    void EndCommand(db::TDataSet *list);

    bool RollbacksUnderWay() const;
    // Whether spid is the session of an earlier kill of this program that is still rolling back.
    bool RollingBack(qint32 spid) const;
    // "Process №56 is rolling back (45%): not killed again", once per command and process; empty after.
    QString NotKilledAgainNote(qint32 spid);
    // "rolling back: 45%, about 12 s left" for a process of this program's kills; empty otherwise.
    QString ProgressOf(qint32 spid) const;
    // The line for the process grid's status: the first rollback under way, and how many more.
    QString StatusText() const;

signals:
    // A rollback's progress or the kills followed changed.
    void Changed();
    // A killed session is gone after rolling back, with its "rolled back in" entry; the recorder is
    // told as well.
    void RolledBack(qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs, const QString &entry);

private:
    struct Kill;
    struct Command;
    struct Listed;

    static Listed ListedRow(db::TDataSet *list, int row);
    const std::vector<std::pair<qint32, qint32>> &PairsOf(db::TDataSet *list);
    void KeepPairsOf(db::TDataSet *list);
    void Ask(size_t index);
    void TakeReport(Kill &k, const db::TMSErrorRecord *report, const db::TMSErrorRecord *notInProgress);
    void SessionEnded(Kill &k);
    void StopFollowing(Kill &k, const QString &entry);
    void CheckStalled(Kill &k);
    bool ChainLineDue() const;
    void ReportChains(const TWaitGraph &now);
    void ReportCommand(Command &c, const TWaitGraph &now);
    void Forget();
    void Note(const QString &text);
    int StalledAfterMs() const;
    db::TMSQuery *Query();

    TDM &m_dm;
    std::vector<Kill> m_kills;
    std::vector<Command> m_commands;
    int m_openCommand = 0;
    int m_nextCommand = 1;
    quint64 m_generation = 0;  // changes with the connection: work under way on the old one stops
    bool m_reportRefused = false; // the server refused KILL ... WITH STATUSONLY on this connection
    db::TMSQuery *m_query = nullptr;
    // Each row's spid and blocked value of the list's last reading, while that reading stands.
    std::vector<std::pair<qint32, qint32>> m_pairs;
    db::TDataSet *m_pairsOf = nullptr;
    bool m_pairsValid = false;
};

// Ends a command of the follow-up whatever way the command ends.
class TKillCommandScope
{
public:
    TKillCommandScope(TKillFollowUp *followUp, db::TDataSet *list);
    ~TKillCommandScope();
    TKillCommandScope(const TKillCommandScope &) = delete;
    TKillCommandScope &operator=(const TKillCommandScope &) = delete;

private:
    TKillFollowUp *m_followUp;
    db::TDataSet *m_list;
};
