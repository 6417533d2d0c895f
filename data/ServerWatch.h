#pragma once

// One watched server: a connection of its own on a thread of its own, which logs in, reads the lean
// process list every interval and tells the fleet what it found. Nothing of it runs on the UI thread
// but its constructor and the calls below, which only set values and wake the thread; none of them
// waits for the server.

#include "BlockingChains.h"
#include "FleetServer.h"
#include "FleetStatus.h"
#include "LeanProcessList.h"

#include "platform/db/Encryption.h"
#include "platform/db/Secret.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What every connection of the fleet gets: the program's driver, TLS and timeouts, and the bounds of
// the watch itself.
struct TWatchSettings
{
    QString Driver;
    db::TEncryption Encryption = db::TEncryption::Default;
    QString CaFile;
    int LoginTimeoutSeconds = 15;
    int QueryTimeoutSeconds = 30;
    // How long a watching session may wait for a lock before its statement fails: it rather misses a
    // reading than queues behind the incident it watches.
    int LockTimeoutMs = 1000;
    // The pause before a lost or failed connection is tried again: the first, doubled after every
    // failure up to the longest.
    int FirstPauseMs = 1000;
    int LongestPauseMs = 60000;
    // What the sessions show as their program in the server's process list.
    QString ApplicationName = QStringLiteral("Tarnwick fleet");
};

// One good reading, as the recording takes it.
struct TFleetReading
{
    TFleetServer Server;          // as the user named it
    TWatchedServer Watched;       // as @@servername and @@version report it
    QDateTime Time;               // when the reading ended, UTC
    qint64 SteadyMs = 0;          // SteadyMilliseconds() then (data/KillRecord.h)
    int IntervalMs = 0;           // the interval in effect
    qint64 TookMs = 0;
    TLeanReading Lean;
    TBlockingChains Chains;
};

// Called on the watch's thread: a new status.
using TWatchReport = std::function<void(int id, const TFleetStatus &status)>;
// Called on the watch's thread, in the order of the watch's own steps, never after Stop: every good
// reading, and the server no longer read after good readings (the link lost, a reading that failed).
struct TWatchRecord
{
    std::function<void(const TFleetReading &reading)> reading;
    std::function<void(const TFleetServer &server)> lost;
};

class TServerWatch
{
public:
    TServerWatch(int id, const TFleetServer &server, const TWatchSettings &settings, int intervalMs,
                 TWatchReport report, TWatchRecord record = {});
    // Asks the thread to end and lets it go without waiting: a login or statement under way is given
    // up at once (its connection's StopWaits), and nothing more is reported after this.
    ~TServerWatch();
    TServerWatch(const TServerWatch &) = delete;
    TServerWatch &operator=(const TServerWatch &) = delete;

    int Id() const { return m_id; }
    void SetIntervalMs(int ms);
    // The password of an SQL Server login; a watch without one waits for it. A new one also ends the
    // wait after a refused login.
    void SetPassword(const db::TSecret &password);
    // When the login or reading under way began, ms since the epoch (UTC); 0 while the watch waits
    // between them.
    qint64 BusySince() const;
    // Asks the thread to end, as the destructor does.
    void Stop();
    // Waits at most ms for the thread to end after Stop (for tests and the program's end); true when it has.
    bool WaitForEnd(int ms);

    // The threads of watches that have not ended yet, those of watches already let go among them (each
    // ends at once); and a wait of at most ms for them all to end and for the driver calls they left
    // running to return (db::TDriverThread::RetiredRunning), true when they have. What ends the process
    // must not run its static destructors under a thread still inside the driver.
    static int RunningCount();
    static bool WaitForAll(int ms);

    // What this object and its thread share (ServerWatch.cpp).
    struct TShared;

private:
    int m_id;
    std::shared_ptr<TShared> m_shared;
};
