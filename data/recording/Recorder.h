#pragma once

// The recording: every reading of a server's process list that the program makes, kept in a
// database file with the blocking episodes derived from them. Readings are handed over from any
// thread and written on the recorder's own thread, one transaction a reading, so that neither the
// window nor a fleet's watchers ever wait for the disk. The database and its library live in the
// recording module, opened by that thread when the recording starts.

#include "EpisodeTracker.h"
#include "Reading.h"
#include "RecordingSettings.h"
#include "RecordingStore.h"
#include "data/KillRecord.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace db {
class TResultSnapshot;
}

// A reading of the main window's process list as the query fetched it: its rows are read on the
// recorder's thread, so that handing it over costs the window nothing.
struct TSnapshotReading
{
    TServerIdentity server;
    QDateTime utc;
    int utcOffsetSeconds = 0;
    qint64 steadyMs = 0;
    int intervalMs = 0;
    std::shared_ptr<const db::TResultSnapshot> rows;
};

struct TRecordingStatus
{
    enum State {
        Starting,   // the recorder's thread opens the file
        Recording,
        ReadOnly,   // a file that this version must not write: shown, not written
        Stopped,    // why: reason
        Off,        // TARNWICK_RECORDING=off
    };
    State state = Starting;
    QString path;
    qint64 bytes = 0;
    QString reason;
    QString brief;         // the reason in a few words, for the status bar
    qint64 recorded = 0;   // readings written in this run
    qint64 dropped = 0;    // readings that could not be kept
};

class TRecorder : public QObject
{
    Q_OBJECT
public:
    TRecorder(const TRecordingSettings &settings, const QString &programVersion, QObject *parent = nullptr);
    // Writes what was handed over (for a few seconds at most), ends the run's open episodes
    // "unknown" and closes the file.
    ~TRecorder() override;

    // Starts the recorder's thread, which opens the module at modulePath and the file. Called once,
    // after the window is shown; readings handed over before are kept for it.
    void Start(const QString &modulePath = DefaultModulePath());
    static QString DefaultModulePath();

    // Any thread.
    void Record(TReading reading);
    void Record(TSnapshotReading reading);
    void RecordKill(const TKillRecord &kill);
    // The killed session's rollback was over rolledBackMs after the kill, and still under way
    // aliveAfterMs after it (-1: not known).
    void RecordRollback(const QString &server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                        qint64 aliveAfterMs = -1);
    // No more readings of the server from that source for now (the window's connection closed, the
    // Servers page let it go): its open episodes end "unknown", unless the other source still reads it.
    void ServerLost(const QString &server, TReadingSource source);
    // The answer to StatementWanted.
    void SetStatement(quint64 episode, bool atStart, const QString &statement);
    TRecordingStatus Status() const;
    const TRecordingSettings &Settings() const;
    // The version of the program that records.
    QString ProgramVersion() const;

    // Runs work with the store (null while there is none) on the recorder's thread and hands its result
    // to done on this object's thread, unless context is gone by then.
    template <typename R>
    void Ask(QObject *context, std::function<R(IRecordingStore *)> work, std::function<void(R)> done)
    {
        auto result = std::make_shared<R>();
        AskErased(context, [work, result](IRecordingStore *store) { *result = work(store); },
                  [done, result] { done(std::move(*result)); });
    }
    // Waits until what was handed over so far is done; false when timeoutMs passed first.
    bool Flush(int timeoutMs);

signals:
    void StatusChanged();
    // A line for the event history (a file moved aside, the recording stopped, the clock set back).
    void Note(const QString &text);
    // The last statement of an episode's head is wanted; answered with SetStatement.
    void StatementWanted(const TStatementRequest &request);
    // A reading of that server was written.
    void Recorded(qint64 server, qint64 timeMs);

private:
    friend class TRecorderWorker;
    struct Private;
    void AskErased(QObject *context, std::function<void(IRecordingStore *)> work, std::function<void()> done);
    std::unique_ptr<Private> d;
};

// The program's recorder, null where nothing is recorded (tests, the exporter). Set before anything
// records and cleared after.
extern TRecorder *Recorder;
