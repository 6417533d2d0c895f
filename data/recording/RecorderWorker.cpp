#include "RecorderWorker.h"

#include "ReadingBuilder.h"
#include "RecorderPrivate.h"
#include "RecordingFile.h"
#include "SnapshotRows.h"
#include "StatementText.h"

#include "data/BlockingChains.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Module.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

namespace {

// Episodes left open by a run that stopped reading this long ago are taken as ended "unknown".
constexpr qint64 kAbandonedAfterMs = 15 * 60 * 1000;
// Old readings are dropped this often, and after this many writes.
constexpr qint64 kPruneEveryMs = 10 * 60 * 1000;
constexpr qint64 kPruneEveryWrites = 2000;
// A file that another program holds is asked again this long before the reading is given up.
constexpr int kBusyForMs = 30000;
constexpr int kIdleWaitMs = 1000;
constexpr int kDrainMs = 5000;
// The status bar's size is brought up to date at most this often.
constexpr qint64 kSizeEveryMs = 5000;

QString timeText(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

TRecorderWorker::TRecorderWorker(TRecorder &recorder, const TRecordingSettings &settings, const QString &programVersion,
                                 const QString &modulePath)
    : m_recorder(recorder)
    , m_settings(settings)
    , m_programVersion(programVersion)
    , m_modulePath(modulePath)
{
}

TRecorderWorker::~TRecorderWorker() = default;

void TRecorderWorker::Run()
{
    Open();
    TRecorderQueue &queue = m_recorder.d->queue;
    QElapsedTimer stopping;
    for (;;) {
        TRecorderQueue::TJob job;
        const bool stopped = queue.Stopped();
        if (stopped && !stopping.isValid())
            stopping.start();
        if (stopped && stopping.elapsed() > kDrainMs)
            break;
        if (!queue.Take(job, kIdleWaitMs)) {
            if (queue.Stopped())
                break;
            Prune();
            UpdateSize(false);
            continue;
        }
        job(*this);
    }
    EndRun();
}

void TRecorderWorker::Note(const QString &text)
{
    TRecorder *r = &m_recorder;
    QMetaObject::invokeMethod(r, [r, text] { emit r->Note(text); }, Qt::QueuedConnection);
}

void TRecorderWorker::SetState(TRecordingStatus::State state, const QString &reason, const QString &brief)
{
    const bool changed = m_recorder.d->SetStatus([&](TRecordingStatus &s) {
        s.state = state;
        s.reason = reason;
        s.brief = brief;
    });
    if (changed) {
        TRecorder *r = &m_recorder;
        QMetaObject::invokeMethod(r, [r] { emit r->StatusChanged(); }, Qt::QueuedConnection);
    }
}

void TRecorderWorker::UpdateSize(bool now)
{
    if (!m_store || (!now && m_sizeClock.isValid() && m_sizeClock.elapsed() < kSizeEveryMs))
        return;
    m_sizeClock.start();
    const qint64 bytes = m_store->FileBytes();
    const bool changed = m_recorder.d->SetStatus([bytes](TRecordingStatus &s) { s.bytes = bytes; });
    if (changed) {
        TRecorder *r = &m_recorder;
        QMetaObject::invokeMethod(r, [r] { emit r->StatusChanged(); }, Qt::QueuedConnection);
    }
}

void TRecorderWorker::StopRecording(const QString &reason, const QString &brief)
{
    if (!m_writable)
        return;
    m_writable = false;
    m_readOnly = true; // what is there can still be shown
    SetState(TRecordingStatus::Stopped, reason, brief);
    Note(QStringLiteral("The recording stopped: %1 The program goes on without it.").arg(reason));
}

bool TRecorderWorker::Open()
{
    try {
        m_module = reinterpret_cast<TRecordingModuleEntry>(vcl::ModuleEntry(m_modulePath, TARNWICK_RECORDING_ENTRY))();
    } catch (const vcl::Exception &e) {
        const QString why = QStringLiteral("the recording module %1 %2.").arg(m_modulePath, e.Message());
        SetState(TRecordingStatus::Stopped, why, QStringLiteral("module missing"));
        Note(QStringLiteral("Nothing is recorded: ") + why);
        return false;
    }
    if (!OpenFile())
        return false;
    BeginRun();
    Prune();
    UpdateSize(true);
    return m_writable;
}

bool TRecorderWorker::OpenFile()
{
    const QString path = m_settings.path;
    if (const QString why = PrepareRecordingFile(path, m_settings.ownFolder); !why.isEmpty()) {
        SetState(TRecordingStatus::Stopped, why, QStringLiteral("cannot use the file"));
        Note(QStringLiteral("Nothing is recorded: ") + why);
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TStoreStatus status = OpenStore();
        if (status.ok() && m_store) {
            m_writable = true;
            SetState(TRecordingStatus::Recording);
            return true;
        }
        if (status.code == TStoreStatus::LaterVersion) {
            // Never written, never pruned: shown as far as this version can read it.
            m_readOnly = m_store != nullptr;
            SetState(TRecordingStatus::ReadOnly, status.message, QStringLiteral("file of a later version"));
            Note(QStringLiteral("Nothing is recorded: ") + status.message);
            return false;
        }
        m_store.reset();
        if (status.code == TStoreStatus::Corrupt && attempt == 0) {
            MoveAside(status.message);
            if (!PrepareRecordingFile(path, m_settings.ownFolder).isEmpty())
                break;
            continue;
        }
        SetState(TRecordingStatus::Stopped, status.message, QStringLiteral("cannot open the file"));
        Note(QStringLiteral("Nothing is recorded: ") + status.message);
        return false;
    }
    return false;
}

TStoreStatus TRecorderWorker::OpenStore()
{
    TStoreOptions options;
    options.path = m_settings.path;
    options.programVersion = m_programVersion;
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0;; ++attempt) {
        TStoreStatus status;
        m_store.reset(m_module->Open(options, status));
        // Another program holds the file, as one that is still making its tables does: it is asked
        // again as a write would be, not taken for a file that cannot be used.
        if (status.code != TStoreStatus::Busy || clock.elapsed() > kBusyForMs || m_recorder.d->queue.Stopped())
            return status;
        QThread::msleep(std::min(50 * (attempt + 1), 500));
    }
}

void TRecorderWorker::MoveAside(const QString &why)
{
    QString error;
    const QString aside = MoveRecordingAside(m_settings.path, error);
    if (aside.isEmpty()) {
        Note(QStringLiteral("The recording %1 cannot be read (%2), and %3").arg(m_settings.path, why, error));
        return;
    }
    Note(QStringLiteral("The recording %1 could not be read (%2): it was moved aside to %3, and a new recording began.")
             .arg(m_settings.path, why, aside));
}

void TRecorderWorker::BeginRun()
{
    if (!m_writable)
        return;
    // The run begins after everything recorded; its first reading sets the clock going.
    m_clock = TTimelineClock(m_store->LastTimeMs());
    const qint64 start = std::max(QDateTime::currentMSecsSinceEpoch(), m_clock.LastMs() + 1);
    if (!Retry([&] { return m_store->BeginRun(start, m_programVersion, m_run); }, "begin"))
        return;
    Retry([&] { return m_store->CloseAbandonedEpisodes(m_run, start - kAbandonedAfterMs); }, "close");
}

void TRecorderWorker::EndRun()
{
    if (m_writable) {
        Write(m_tracker.LostAll());
        const qint64 end = std::max(QDateTime::currentMSecsSinceEpoch(), m_clock.LastMs());
        if (m_run > 0)
            Retry([&] { return m_store->EndRun(m_run, end); }, "end");
    }
    m_store.reset();
}

void TRecorderWorker::Prune()
{
    if (!m_writable)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastPruneMs != 0 && now - m_lastPruneMs < kPruneEveryMs && m_writesSincePrune < kPruneEveryWrites)
        return;
    m_lastPruneMs = now;
    m_writesSincePrune = 0;
    const qint64 before = now - qint64(m_settings.retentionDays) * 24 * 3600 * 1000;
    Retry([&] { return m_store->Prune(before, m_settings.retentionMB * 1024 * 1024); }, "prune");
    UpdateSize(true);
}

bool TRecorderWorker::Failed(const TStoreStatus &status, const char *what)
{
    switch (status.code) {
    case TStoreStatus::Ok:
    case TStoreStatus::Busy:
        return false;
    case TStoreStatus::Corrupt: {
        // Damaged while recording: kept aside, and the recording begins anew.
        m_store.reset();
        m_writable = false;
        m_tracker.Forget();
        m_servers.clear();
        MoveAside(status.message);
        if (OpenFile())
            BeginRun();
        return true;
    }
    case TStoreStatus::Full:
        StopRecording(QStringLiteral("%1 cannot grow (%2).").arg(m_settings.path, status.message), QStringLiteral("disk full"));
        return true;
    default:
        StopRecording(QStringLiteral("%1 could not be written (%2, %3).").arg(m_settings.path, status.message, QLatin1String(what)),
                      QStringLiteral("write failed"));
        return true;
    }
}

bool TRecorderWorker::Retry(const std::function<TStoreStatus()> &write, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0;; ++attempt) {
        if (!m_writable)
            return false;
        const TStoreStatus status = write();
        if (status.ok())
            return true;
        if (status.code != TStoreStatus::Busy) {
            Failed(status, what);
            return false;
        }
        // Another program writes the same file: each of its transactions is short, so the wait is
        // too; one that holds it for long costs this reading, not the program.
        if (clock.elapsed() > kBusyForMs) {
            Dropped(1);
            return false;
        }
        QThread::msleep(std::min(50 * (attempt + 1), 500));
    }
}

qint64 TRecorderWorker::ServerId(const TServerIdentity &identity)
{
    const auto key = std::make_pair(identity.name, identity.serverName);
    const auto known = m_servers.find(key);
    if (known != m_servers.end() && known->second.second == identity.version)
        return known->second.first;
    qint64 id = 0;
    if (!Retry([&] { return m_store->ServerId(identity, id); }, "server"))
        return 0;
    m_servers[key] = {id, identity.version};
    return id;
}

void TRecorderWorker::Write(const TEpisodeTracker::TStep &step)
{
    if (!m_writable || step.changed.empty())
        return;
    Retry([&] { return m_store->WriteEpisodes(step.changed); }, "episodes");
}

void TRecorderWorker::Process(TReading &reading, bool statements, const TEpisodeTracker::TListed &listed)
{
    if (!m_writable)
        return;
    const qint64 server = ServerId(reading.server);
    if (server == 0)
        return;
    const qint64 t = m_clock.Assign(reading.utc.toMSecsSinceEpoch(), reading.steadyMs);
    if (m_clock.SetBackMs() > 0) {
        Note(QStringLiteral("The system clock went back by %1 before the reading at %2: the recording keeps its "
                            "readings in the order they were made.")
                 .arg(HumanWaitTime(m_clock.SetBackMs()), timeText(t)));
    }
    const TEpisodeTracker::TStep step = m_tracker.Read(server, m_run, t, reading, statements, listed);
    TReadingWrite write;
    write.run = m_run;
    write.server = server;
    write.timeMs = t;
    write.reading = &reading;
    write.episodes = step.changed;
    if (!Retry([&] { return m_store->WriteReading(write); }, "reading"))
        return;
    ++m_writesSincePrune;
    m_recorder.d->SetStatus([](TRecordingStatus &s) { ++s.recorded; });
    TRecorder *r = &m_recorder;
    for (const TStatementRequest &request : step.wanted)
        QMetaObject::invokeMethod(r, [r, request] { emit r->StatementWanted(request); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(r, [r, server, t] { emit r->Recorded(server, t); }, Qt::QueuedConnection);
    UpdateSize(false);
    Prune();
}

void TRecorderWorker::Process(TSnapshotReading &snapshot)
{
    if (!m_writable || !snapshot.rows)
        return;
    TReading reading;
    reading.server = snapshot.server;
    reading.utc = snapshot.utc;
    reading.utcOffsetSeconds = snapshot.utcOffsetSeconds;
    reading.steadyMs = snapshot.steadyMs;
    reading.intervalMs = snapshot.intervalMs;
    reading.tookMs = snapshot.rows->ReadMilliseconds();
    const std::vector<TChainRow> rows = ChainRowsOfSnapshot(*snapshot.rows, reading.figures);
    FillChains(reading, rows);
    const db::TResultSnapshot &all = *snapshot.rows;
    const int spidColumn = all.FindColumn(QStringLiteral("spid"));
    const int loginColumn = all.FindColumn(QStringLiteral("login_time"));
    const auto listed = [&all, spidColumn, loginColumn](qint32 spid, const QDateTime &loginTime) {
        for (int row = 0; row < all.RowCount(); ++row) {
            if (all.Number(row, spidColumn) == spid && (!loginTime.isValid() || SameServerTime(all.DateTime(row, loginColumn, Qt::UTC), loginTime)))
                return true;
        }
        return false;
    };
    Process(reading, true, listed);
    // The rows are let go here, on this thread, not by the window's.
    snapshot.rows.reset();
}

static std::vector<qint64> serverIdsNamed(const std::map<std::pair<QString, QString>, std::pair<qint64, QString>> &servers,
                                   const QString &name)
{
    std::vector<qint64> ids;
    for (const auto &[key, value] : servers) {
        if (key.first == name)
            ids.push_back(value.first);
    }
    return ids;
}

void TRecorderWorker::Kill(const TKillRecord &kill)
{
    if (!m_writable)
        return;
    const qint64 t = m_clock.Assign(kill.utc.toMSecsSinceEpoch(), kill.steadyMs);
    TEpisodeTracker::TStep step;
    for (qint64 server : serverIdsNamed(m_servers, kill.server)) {
        if (TEpisodeRecord *r = m_tracker.Killed(server, kill.spid, kill.loginTime, t, kill.historyText))
            step.changed.push_back(r);
    }
    Write(step);
}

void TRecorderWorker::RolledBack(const QString &server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                                 qint64 aliveAfterMs)
{
    TEpisodeTracker::TStep step;
    for (qint64 id : serverIdsNamed(m_servers, server)) {
        if (TEpisodeRecord *r = m_tracker.RolledBack(id, spid, loginTime, rolledBackMs, aliveAfterMs))
            step.changed.push_back(r);
    }
    Write(step);
}

void TRecorderWorker::Lost(const QString &server, TReadingSource source)
{
    for (qint64 id : serverIdsNamed(m_servers, server))
        Write(m_tracker.Lost(id, source));
}

void TRecorderWorker::Statement(quint64 episode, bool atStart, const QString &statement)
{
    TEpisodeTracker::TStep step;
    if (TEpisodeRecord *r = m_tracker.Statement(episode, atStart, RecordedStatement(statement)))
        step.changed.push_back(r);
    Write(step);
}

void TRecorderWorker::Dropped(int readings)
{
    if (m_recorder.d->SetStatus([readings](TRecordingStatus &s) { s.dropped += readings; })) {
        TRecorder *r = &m_recorder;
        QMetaObject::invokeMethod(r, [r] { emit r->StatusChanged(); }, Qt::QueuedConnection);
    }
    // Said once a run: the count is in the status bar's tooltip.
    if (!m_behindNoted) {
        m_behindNoted = true;
        Note(QStringLiteral("The recording fell behind the readings: %1 reading%2 could not be kept.")
                 .arg(readings)
                 .arg(readings == 1 ? QString() : QStringLiteral("s")));
    }
}
