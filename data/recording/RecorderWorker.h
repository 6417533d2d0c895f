#pragma once

// The recorder's thread: it opens the module and the file, derives the episodes and writes every
// reading; nothing here is touched by another thread. What it tells the window goes through
// TRecorder's signals, queued to the window's thread.

#include "EpisodeTracker.h"
#include "Recorder.h"
#include "RecordingStore.h"
#include "TimelineClock.h"

#include <QElapsedTimer>

#include <map>
#include <memory>

class TRecorderWorker
{
public:
    TRecorderWorker(TRecorder &recorder, const TRecordingSettings &settings, const QString &programVersion,
                    const QString &modulePath);
    ~TRecorderWorker();

    // Opens the file; then jobs until the queue stops; then the run's end.
    void Run();

    void Process(TReading &reading, bool statements, const TEpisodeTracker::TListed &listed);
    void Process(TSnapshotReading &snapshot);
    void Kill(const TKillRecord &kill);
    void RolledBack(const QString &server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                    qint64 aliveAfterMs);
    void Lost(const QString &server, TReadingSource source);
    void Statement(quint64 episode, bool atStart, const QString &statement);
    void Dropped(int readings);
    IRecordingStore *Store() const { return m_writable || m_readOnly ? m_store.get() : nullptr; }

private:
    bool Open();
    bool OpenFile();
    TStoreStatus OpenStore();
    bool PreparePath(QString &why);
    void MoveAside(const QString &why);
    void BeginRun();
    void EndRun();
    void Prune();
    void Write(const TEpisodeTracker::TStep &step);
    // A write's outcome: true when it went through; a busy file is tried again for a while.
    bool Retry(const std::function<TStoreStatus()> &write, const char *what);
    bool Failed(const TStoreStatus &status, const char *what);
    void StopRecording(const QString &reason, const QString &brief);
    void SetState(TRecordingStatus::State state, const QString &reason = QString(), const QString &brief = QString());
    void UpdateSize(bool now);
    void Note(const QString &text);
    qint64 ServerId(const TServerIdentity &identity);

    TRecorder &m_recorder;
    TRecordingSettings m_settings;
    QString m_programVersion;
    QString m_modulePath;
    const IRecordingModule *m_module = nullptr;
    std::unique_ptr<IRecordingStore> m_store;
    bool m_writable = false;
    bool m_readOnly = false;
    qint64 m_run = 0;
    TTimelineClock m_clock;
    TEpisodeTracker m_tracker;
    std::map<std::pair<QString, QString>, std::pair<qint64, QString>> m_servers; // identity -> id, version
    qint64 m_lastPruneMs = 0;
    qint64 m_writesSincePrune = 0;
    QElapsedTimer m_sizeClock;
    bool m_behindNoted = false;
};
