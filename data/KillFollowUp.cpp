#include "KillFollowUp.h"

#include "BlockingChains.h"
#include "ChainEffect.h"
#include "DModule.h"
#include "HistoryEntry.h"
#include "MessageCapture.h"
#include "RollbackTime.h"
#include "recording/Recorder.h"

#include "platform/db/DataSet.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace {

// A rollback under way is asked after at most this often while the Blocking page is shown.
constexpr qint64 kPollMs = 1000;
// A process that stays listed while the server says no rollback is in progress, at this many
// questions in a row (the first may come as the rollback ends, before the process leaves the list).
constexpr int kUnreportedToStop = 2;

QString process(qint32 spid)
{
    return QStringLiteral("Process \u2116") + QString::number(spid);
}

qint64 readMillisecondsOf(db::TDataSet *list)
{
    const auto *query = qobject_cast<db::TMSQuery *>(list);
    const std::shared_ptr<const db::TResultSnapshot> snapshot = query ? query->Snapshot() : nullptr;
    return snapshot ? snapshot->ReadMilliseconds() : 0;
}

bool isKilledCommand(const QString &cmd)
{
    return cmd.trimmed().compare(QLatin1String("KILLED/ROLLBACK"), Qt::CaseInsensitive) == 0;
}

} // namespace

struct TKillFollowUp::Kill
{
    TConfirmedSession session;
    QString killEntry;
    QDateTime killedAt;
    QElapsedTimer sinceKill;
    // The rollback was still under way this long after the kill: the session listed by a reading, or
    // its progress reported; -1 until then.
    qint64 aliveAfterMs = -1;
    std::vector<qint32> formerWaiters;
    int command = 0;
    bool asked = false;
    bool rollingBack = false;  // seen rolling back: listed as KILLED/ROLLBACK, or a report
    bool followed = true;      // still asked after
    bool endDone = false;      // its rollback's one entry is written, or none is due
    bool chainDone = false;    // its chain's line is written, or it belongs to its command's
    bool stillBlocks = false;  // at the last reading: the same session, and some process waits for it
    int unreported = 0;
    std::optional<TRollbackProgress> progress;
    QElapsedTimer sinceProgress;
    QElapsedTimer sinceAsked;
};

struct TKillFollowUp::Command
{
    int id = 0;
    std::vector<qint32> killed;
    std::vector<qint32> waiters;
    QSet<qint32> notedAgain;
    bool ended = false;
};

// What a reading lists of a followed spid: its first row.
struct TKillFollowUp::Listed
{
    QDateTime loginTime;
    QString loginame;
    QString cmd;
};

TKillFollowUp::TKillFollowUp(TDM &dm) : QObject(&dm), m_dm(dm) {}

TKillFollowUp::~TKillFollowUp()
{
    delete m_query;
}

void TKillFollowUp::ConnectionChanged()
{
    ++m_generation;
    m_kills.clear();
    m_commands.clear();
    m_openCommand = 0;
    m_reportRefused = false;
    emit Changed();
}

db::TMSQuery *TKillFollowUp::Query()
{
    if (!m_query) {
        m_query = new db::TMSQuery;
        m_query->setObjectName(QStringLiteral("SessionCheckQuery"));
        m_query->SetTrimFixedChar(true);
    }
    m_query->SetConnection(m_dm.MainConnection);
    return m_query;
}

QString TKillFollowUp::CheckSession(const TConfirmedSession &confirmed, bool mustHead)
{
    const TSessionNow now = ReadSessionNow(Query(), confirmed.spid);
    return NotTheConfirmedSession(confirmed, now, mustHead);
}

void TKillFollowUp::Killed(db::TDataSet *list, const QString &killEntry)
{
    Kill k;
    k.session.spid = list->FieldByName(QStringLiteral("spid")).AsInteger();
    k.session.loginTime = list->FieldByName(QStringLiteral("login_time")).AsDateTime();
    k.session.loginame = list->FieldByName(QStringLiteral("loginame")).AsString();
    k.killEntry = killEntry;
    k.killedAt = QDateTime::currentDateTime();
    k.sinceKill.start();
    k.sinceProgress.start();
    k.formerWaiters = WaitersBehind(PairsOf(list), k.session.spid);
    k.command = m_openCommand;
    if (Command *c = m_openCommand ? &m_commands.back() : nullptr) {
        c->killed.push_back(k.session.spid);
        c->waiters.insert(c->waiters.end(), k.formerWaiters.begin(), k.formerWaiters.end());
        k.chainDone = true;
    }
    // A kill of a process that blocked nobody heads no chain.
    k.chainDone = k.chainDone || k.formerWaiters.empty();
    // An earlier kill of the same spid is followed no further: this one stands for it.
    m_kills.erase(std::remove_if(m_kills.begin(), m_kills.end(),
                                 [&](const Kill &o) { return o.session.spid == k.session.spid; }),
                  m_kills.end());
    m_kills.push_back(k);
}

void TKillFollowUp::ListRead(db::TDataSet *list)
{
    if ((m_kills.empty() && m_commands.empty()) || !list || !list->Active() || list->Filtered())
        return;
    const quint64 generation = m_generation;
    // The followed are few (kill-all follows the one it just killed): a plain vector looks them up fastest.
    std::vector<qint32> followed;
    for (const Kill &k : m_kills)
        followed.push_back(k.session.spid);
    const auto isFollowed = [&followed](qint32 spid) { return std::find(followed.begin(), followed.end(), spid) != followed.end(); };
    // One look at who waits for whom, kept for the kill that may follow this reading.
    m_pairs = SpidBlockedPairs(list);
    KeepPairsOf(list);
    QHash<qint32, Listed> listed;
    std::vector<qint32> blocking;
    // What the reading lists was so when its statement was sent, not when it is looked at here: a slow
    // reading would put the last sight of a rollback under way later than it was.
    const qint64 readMs = readMillisecondsOf(list);
    for (size_t row = 0; row < m_pairs.size(); ++row) {
        const auto [spid, blocked] = m_pairs[row];
        if (blocked > 0 && blocked != spid && isFollowed(blocked))
            blocking.push_back(blocked);
        if (isFollowed(spid) && !listed.contains(spid))
            listed.insert(spid, ListedRow(list, int(row)));
    }
    for (size_t i = 0; i < m_kills.size(); ++i) {
        Kill &k = m_kills[i];
        const auto row = listed.constFind(k.session.spid);
        const bool same = row != listed.constEnd() && row->loginTime == k.session.loginTime && row->loginame == k.session.loginame;
        k.stillBlocks = same && std::find(blocking.begin(), blocking.end(), k.session.spid) != blocking.end();
        if (!same) {
            SessionEnded(k);
            continue;
        }
        k.aliveAfterMs = std::max<qint64>(0, k.sinceKill.elapsed() - readMs);
        const bool killedCmd = isKilledCommand(row->cmd);
        k.rollingBack = k.rollingBack || killedCmd;
        if (k.followed && (killedCmd || k.progress || !k.asked)) {
            Ask(i);
            if (generation != m_generation)
                return; // the link went while asking
        }
        CheckStalled(m_kills[i]);
    }
    // Who waits for whom as a whole only when a line on the chains is due.
    if (ChainLineDue())
        ReportChains(TWaitGraph::FromPairs(m_pairs));
    Forget();
    emit Changed();
}

bool TKillFollowUp::ChainLineDue() const
{
    const bool kill = std::any_of(m_kills.begin(), m_kills.end(),
                                  [](const Kill &k) { return !k.chainDone && !(k.stillBlocks && k.followed); });
    return kill || std::any_of(m_commands.begin(), m_commands.end(), [](const Command &c) { return c.ended; });
}

// The pairs of the reading the list holds now: a kill right after a reading (kill-all's passes) takes
// them from that reading's pass instead of looking at every row again.
const std::vector<std::pair<qint32, qint32>> &TKillFollowUp::PairsOf(db::TDataSet *list)
{
    if (m_pairsOf != list || !m_pairsValid) {
        m_pairs = SpidBlockedPairs(list);
        KeepPairsOf(list);
    }
    return m_pairs;
}

void TKillFollowUp::KeepPairsOf(db::TDataSet *list)
{
    if (m_pairsOf != list) {
        if (m_pairsOf)
            disconnect(m_pairsOf, nullptr, this, nullptr);
        m_pairsOf = list;
        // Only a new reading changes the rows; a filter switched on and off does not.
        connect(list, &db::TDataSet::ActiveChanged, this, [this] { m_pairsValid = false; });
        connect(list, &QObject::destroyed, this, [this] { m_pairsOf = nullptr; m_pairsValid = false; });
    }
    m_pairsValid = list->Active();
}

TKillFollowUp::Listed TKillFollowUp::ListedRow(db::TDataSet *list, int row)
{
    const auto value = [&](const char *name) { return list->ValueAt(row, list->FindFieldIndex(QLatin1String(name))); };
    return Listed{value("login_time").toDateTime(), value("loginame").toString(), value("cmd").toString()};
}

bool TKillFollowUp::Poll()
{
    const quint64 generation = m_generation;
    bool readList = false;
    for (size_t i = 0; i < m_kills.size(); ++i) {
        Kill &k = m_kills[i];
        if (!k.followed || !k.rollingBack || m_reportRefused || (k.sinceAsked.isValid() && k.sinceAsked.elapsed() < kPollMs))
            continue;
        const int before = k.unreported;
        Ask(i);
        if (generation != m_generation)
            return false;
        readList = readList || m_kills[i].unreported > before;
        CheckStalled(m_kills[i]);
    }
    emit Changed();
    return readList;
}

void TKillFollowUp::Ask(size_t index)
{
    Kill &k = m_kills[index];
    k.asked = true;
    k.sinceAsked.start();
    if (m_reportRefused)
        return;
    const quint64 generation = m_generation;
    const qint32 spid = k.session.spid;
    TMessageCapture capture(m_dm, {kRollbackProgressMessage, kRollbackNotInProgressMessage});
    try {
        m_dm.MainConnection->ExecSQL(QStringLiteral("KILL ") + QString::number(spid) + QStringLiteral(" WITH STATUSONLY"));
    } catch (const db::EMSError &) {
        // A lost link takes the connection's road; a refusal (an old server, a login without the
        // right) has its one entry from the connection, and the rollbacks are followed by the list alone.
        if (generation != m_generation || !m_dm.MainConnection->Connected())
            throw;
        m_reportRefused = true;
        return;
    }
    if (generation != m_generation)
        return;
    TakeReport(m_kills[index], capture.Find(kRollbackProgressMessage), capture.Find(kRollbackNotInProgressMessage));
}

void TKillFollowUp::TakeReport(Kill &k, const db::TMSErrorRecord *report, const db::TMSErrorRecord *notInProgress)
{
    if (report) {
        TRollbackProgress p = ParseRollbackProgress(report->Message);
        if (!k.progress || k.progress->percent != p.percent)
            k.sinceProgress.start();
        k.progress = std::move(p);
        k.rollingBack = true;
        // Under way when the question was sent.
        k.aliveAfterMs = std::max<qint64>(0, k.sinceKill.elapsed() - k.sinceAsked.elapsed());
        k.unreported = 0;
        return;
    }
    if (!notInProgress)
        return;
    ++k.unreported;
    if (!k.rollingBack) {
        // Still listed and never rolling back: the kill changed nothing there is to follow.
        k.followed = false;
        k.endDone = true;
        return;
    }
    if (k.unreported >= kUnreportedToStop)
        StopFollowing(k, process(k.session.spid) + QStringLiteral(" is still listed, but the server no longer reports its rollback"));
}

void TKillFollowUp::SessionEnded(Kill &k)
{
    k.followed = false;
    if (k.endDone)
        return;
    k.endDone = true;
    if (!k.rollingBack)
        return;
    // Over by this reading; how exactly that is known depends on when it was last seen under way.
    const qint64 ms = k.sinceKill.elapsed();
    const QString text = process(k.session.spid) + QStringLiteral(" rolled back in ") + RollbackTimeText(k.aliveAfterMs, ms);
    Note(text);
    // The episode the kill ended: "killed from Tarnwick at ..., rolled back in 14 s".
    if (Recorder)
        Recorder->RecordRollback(m_dm.ServerName, k.session.spid, k.session.loginTime, ms, k.aliveAfterMs);
    emit RolledBack(k.session.spid, k.session.loginTime, ms, text);
}

void TKillFollowUp::StopFollowing(Kill &k, const QString &entry)
{
    k.followed = false;
    if (k.endDone)
        return;
    k.endDone = true;
    Note(entry);
}

int TKillFollowUp::StalledAfterMs() const
{
    return m_dm.MainConnection ? m_dm.MainConnection->QueryTimeout() * 1000 : 0;
}

// A rollback that never ends: followed as long as a statement may wait, counted from its last progress.
void TKillFollowUp::CheckStalled(Kill &k)
{
    const int limit = StalledAfterMs();
    if (!k.followed || !k.progress || limit <= 0 || k.sinceProgress.elapsed() < limit)
        return;
    StopFollowing(k, process(k.session.spid) + QStringLiteral(" is still ") + RollbackProgressShort(*k.progress)
                      + QStringLiteral(", without progress for ") + HumanWaitTime(limit)
                      + QStringLiteral(": no longer followed"));
}

void TKillFollowUp::ReportChains(const TWaitGraph &now)
{
    for (Kill &k : m_kills) {
        if (k.chainDone || (k.stillBlocks && k.followed))
            continue;
        k.chainDone = true;
        const QString text = ChainEffectText({k.session.spid}, k.formerWaiters, now);
        if (!text.isEmpty())
            Note(text);
    }
    for (Command &c : m_commands) {
        if (c.ended)
            ReportCommand(c, now);
    }
}

// A command's one line, once none of its kills still holds up the processes behind it.
void TKillFollowUp::ReportCommand(Command &c, const TWaitGraph &now)
{
    for (const Kill &k : m_kills) {
        if (k.command == c.id && k.stillBlocks && k.followed)
            return;
    }
    std::vector<qint32> waiters;
    for (qint32 w : c.waiters) {
        if (std::find(c.killed.begin(), c.killed.end(), w) == c.killed.end())
            waiters.push_back(w);
    }
    std::sort(waiters.begin(), waiters.end());
    waiters.erase(std::unique(waiters.begin(), waiters.end()), waiters.end());
    std::vector<qint32> killed = c.killed;
    killed.erase(std::unique(killed.begin(), killed.end()), killed.end());
    const QString text = ChainEffectText(killed, waiters, now);
    if (!text.isEmpty())
        Note(text);
    c.id = -c.id; // reported: forgotten below
}

void TKillFollowUp::Forget()
{
    m_commands.erase(std::remove_if(m_commands.begin(), m_commands.end(), [](const Command &c) { return c.id < 0; }),
                     m_commands.end());
    // A kill whose session is gone and whose chain's line is written (or kept by its command, which
    // holds what the line needs) is followed no further: kill-all's thousand kills are not kept.
    m_kills.erase(std::remove_if(m_kills.begin(), m_kills.end(), [](const Kill &k) { return k.endDone && k.chainDone; }),
                  m_kills.end());
}

void TKillFollowUp::BeginCommand()
{
    Command c;
    c.id = m_nextCommand++;
    m_commands.push_back(c);
    m_openCommand = c.id;
}

void TKillFollowUp::EndCommand(db::TDataSet *list)
{
    for (Command &c : m_commands) {
        if (c.id == m_openCommand)
            c.ended = true;
    }
    m_openCommand = 0;
    // On the way out of an error the line waits for the next reading.
    if (std::uncaught_exceptions() > 0 || !list || !list->Active() || list->Filtered())
        return;
    ReportChains(TWaitGraph::Of(list));
    Forget();
}

bool TKillFollowUp::RollbacksUnderWay() const
{
    return std::any_of(m_kills.begin(), m_kills.end(), [](const Kill &k) { return k.followed && k.rollingBack; });
}

bool TKillFollowUp::RollingBack(qint32 spid) const
{
    return std::any_of(m_kills.begin(), m_kills.end(),
                       [spid](const Kill &k) { return k.session.spid == spid && k.rollingBack && !k.endDone; });
}

QString TKillFollowUp::NotKilledAgainNote(qint32 spid)
{
    Command *c = nullptr;
    for (Command &cmd : m_commands) {
        if (cmd.id == m_openCommand)
            c = &cmd;
    }
    if (c && c->notedAgain.contains(spid))
        return QString();
    if (c)
        c->notedAgain.insert(spid);
    QString percent;
    for (const Kill &k : m_kills) {
        if (k.session.spid == spid && k.progress && k.progress->percent >= 0)
            percent = QStringLiteral(" (") + QString::number(k.progress->percent) + QStringLiteral("%)");
    }
    return process(spid) + QStringLiteral(" is rolling back") + percent + QStringLiteral(": not killed again");
}

QString TKillFollowUp::ProgressOf(qint32 spid) const
{
    for (const Kill &k : m_kills) {
        if (k.session.spid == spid && k.followed && k.rollingBack)
            return k.progress ? RollbackProgressShort(*k.progress) : QStringLiteral("rolling back");
    }
    return QString();
}

QString TKillFollowUp::StatusText() const
{
    const Kill *first = nullptr;
    int more = 0;
    for (const Kill &k : m_kills) {
        if (!k.followed || !k.rollingBack)
            continue;
        if (first)
            ++more;
        else
            first = &k;
    }
    if (!first)
        return QString();
    QString text = first->progress ? RollbackProgressLine(first->session.spid, *first->progress)
                                   : process(first->session.spid) + QStringLiteral(" rolling back");
    if (more > 0)
        text += QStringLiteral(" (") + QString::number(more) + QStringLiteral(" more rolling back)");
    return text;
}

void TKillFollowUp::Note(const QString &text)
{
    m_dm.AddHistory(hmProgramEvent, text, m_dm.UserName, m_dm.ServerName, QString());
}

TKillCommandScope::TKillCommandScope(TKillFollowUp *followUp, db::TDataSet *list) : m_followUp(followUp), m_list(list)
{
    if (m_followUp)
        m_followUp->BeginCommand();
}

TKillCommandScope::~TKillCommandScope()
{
    if (!m_followUp)
        return;
    try {
        m_followUp->EndCommand(m_list);
    } catch (...) {
        // Writing the line failed (the history could not take it): nothing to undo.
    }
}
