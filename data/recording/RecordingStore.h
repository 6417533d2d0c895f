#pragma once

// The recording's database, behind the one entry point of the recording module (Qt SQL and its
// SQLite driver live there, so that the program's start loads neither). Every call of a store is
// made on one thread, the recorder's; none throws: each says how it went in a TStoreStatus.

#include "Reading.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct TStoreStatus
{
    enum Code {
        Ok,
        Busy,           // another program holds the file: try again later
        Full,           // the disk or the file size limit
        Corrupt,        // not a database, or a damaged one: to be moved aside
        LaterVersion,   // written by a later version of the program: not to be written
        CannotOpen,     // the folder or the file cannot be opened or made
        Other,
    };
    Code code = Ok;
    QString message;    // the database library's words, for the history

    bool ok() const { return code == Ok; }
    static TStoreStatus Fine() { return {}; }
};

struct TStoreOptions
{
    QString path;
    bool readOnly = false;
    int busyTimeoutMs = 2000;
    QString programVersion;
};

// A blocking episode: one head's time at the top of a chain.
struct TEpisodeRecord
{
    enum Ending { Ongoing, ByItself, Killed, Unknown };

    qint64 id = 0;                 // 0 until first written
    qint64 run = 0;
    qint64 server = 0;
    THeadFigures::Kind kind = THeadFigures::Head;
    qint32 spid = 0;
    QDateTime loginTime;
    QString login;
    QString host;
    QString program;
    QString database;
    qint64 startMs = 0;            // timeline times (UTC milliseconds that never go back)
    qint64 lastSeenMs = 0;         // the last reading in which it headed a chain
    qint64 endMs = 0;              // 0 while ongoing
    Ending ending = Ongoing;
    qint64 killMs = 0;             // a kill from the program, 0 for none
    QString killHistory;
    qint64 rolledBackMs = -1;      // the killed session's rollback was over this long after the kill, -1 where not known
    qint64 rolledBackAliveMs = -1; // and still under way this long after it, -1 where not known (older files)
    int mostWaiting = 0;
    qint64 longestWaitMs = 0;
    qint64 blockedMs = 0;          // waiting processes times the time between readings, summed
    qint64 intervalMs = 0;         // the longest time between two of its readings
    QString statementAtStart;
    QString statementAtEnd;
};

struct TRecordedServer
{
    qint64 id = 0;
    TServerIdentity identity;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    qint64 readings = 0;
};

// One pixel column of the chart: what its readings span, at least and at most.
struct TSeriesColumn
{
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    int minBlocked = 0;
    int maxBlocked = 0;
    qint64 minWaitMs = 0;
    qint64 maxWaitMs = 0;
    int readings = 0;
    bool gapBefore = false;        // no line from the column before: the recording has a gap there
};

struct TSeries
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    std::vector<TSeriesColumn> columns;
    qint64 readings = 0;
    int typicalIntervalMs = 0;     // the refresh interval most readings had; 0 for readings by hand
};

struct TReadingSummary
{
    qint64 id = 0;
    qint64 run = 0;
    qint64 timeMs = 0;             // timeline time
    QDateTime utc;                 // what the system's clock said
    int utcOffsetSeconds = 0;
    int intervalMs = 0;
    qint64 tookMs = 0;
    TReadingFigures figures;
    int rowsKept = 0;
    int rowsLeftOut = 0;
};

// A process that an episode's head held up, over the readings of the episode.
struct TBlockedProcess
{
    qint32 spid = 0;
    QString login;
    QString host;
    QString program;
    QString waitresource;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    qint64 longestWaitMs = 0;
};

struct TEpisodeDetail
{
    std::vector<std::pair<qint64, int>> waitingOverTime; // timeline time, processes behind the head
    std::vector<TBlockedProcess> processes;
    bool cut = false;              // more readings than were looked at
};

// What a reading adds, in one transaction.
struct TReadingWrite
{
    qint64 run = 0;
    qint64 server = 0;
    qint64 timeMs = 0;
    const TReading *reading = nullptr;
    std::vector<TEpisodeRecord *> episodes; // new (id 0) or changed; new ones get their id
};

class IRecordingStore
{
public:
    virtual ~IRecordingStore() = default;

    // The latest timeline time recorded, 0 for an empty recording.
    virtual qint64 LastTimeMs() = 0;
    virtual TStoreStatus BeginRun(qint64 startMs, const QString &programVersion, qint64 &run) = 0;
    virtual TStoreStatus EndRun(qint64 run, qint64 endMs) = 0;
    // Episodes left open by runs that ended or went silent before staleBeforeMs: ended "unknown" at
    // the last reading that showed them.
    virtual TStoreStatus CloseAbandonedEpisodes(qint64 run, qint64 staleBeforeMs) = 0;
    virtual TStoreStatus ServerId(const TServerIdentity &server, qint64 &id) = 0;
    virtual TStoreStatus WriteReading(TReadingWrite &write) = 0;
    virtual TStoreStatus WriteEpisodes(const std::vector<TEpisodeRecord *> &episodes) = 0;
    // Drops the oldest readings (and what only they hold) until none is older than beforeMs and the
    // file holds at most maxBytes; gives the freed room back to the file system.
    virtual TStoreStatus Prune(qint64 beforeMs, qint64 maxBytes) = 0;
    virtual qint64 FileBytes() = 0;

    virtual std::vector<TRecordedServer> Servers() = 0;
    virtual TSeries Series(qint64 server, qint64 fromMs, qint64 toMs, int columns) = 0;
    virtual std::vector<TEpisodeRecord> Episodes(qint64 server, qint64 fromMs, qint64 toMs) = 0;
    virtual std::vector<TReadingSummary> Readings(qint64 server, qint64 fromMs, qint64 toMs, int limit) = 0;
    // The reading of server nearest to timeMs, if any.
    virtual std::optional<TReadingSummary> ReadingNear(qint64 server, qint64 timeMs) = 0;
    virtual TEpisodeDetail EpisodeDetail(const TEpisodeRecord &episode, int maxReadings) = 0;
};

class IRecordingModule
{
public:
    // A store on the file of options.path, or null with status saying why. The caller deletes it.
    virtual IRecordingStore *Open(const TStoreOptions &options, TStoreStatus &status) const = 0;

protected:
    ~IRecordingModule() = default;
};

// The module's one entry point, by this name; the number changes whenever the interfaces above do.
#define TARNWICK_RECORDING_ENTRY "tarnwick_recording_store_v2"
using TRecordingModuleEntry = const IRecordingModule *(*)();
