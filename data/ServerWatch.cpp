#include "ServerWatch.h"

#include "KillRecord.h"
#include "WatchingConnection.h"

#include "platform/db/DriverThread.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/vcl/Exceptions.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Every watch thread that has not ended, and the wait for them to end.
struct TRunning
{
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

TRunning &running()
{
    // Never destroyed: a thread that outlives main still finds it.
    static TRunning *instance = new TRunning;
    return *instance;
}

} // namespace

// What the UI thread and the watch's thread share; the thread holds it as long as it runs.
struct TServerWatch::TShared
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool ended = false;
    int intervalMs = 15000;
    std::optional<db::TSecret> password; // masked, overwritten when it goes
    int passwordVersion = 0; // counts the passwords given
    TWatchReport report;
    // The thread's connection while it exists (made and destroyed there, under mutex), so that Stop
    // can end the wait on the server under way.
    db::TMSConnection *connection = nullptr;
    // When the login or reading under way began (ms since the epoch, UTC); 0 while the watch waits.
    std::atomic<qint64> busySince{0};
};

namespace {

// Marks a login or a reading under way for as long as it lives, for a page that asks how long a
// server has kept it waiting.
class TBusy
{
public:
    explicit TBusy(TServerWatch::TShared &shared) : m_shared(shared)
    {
        m_shared.busySince = QDateTime::currentMSecsSinceEpoch();
    }
    ~TBusy() { m_shared.busySince = 0; }

private:
    TServerWatch::TShared &m_shared;
};

// The thread's side: the connection, the steps of a watch, the pauses between them.
class TWatchRun
{
public:
    TWatchRun(int id, TFleetServer server, TWatchSettings settings, std::shared_ptr<TServerWatch::TShared> shared,
              TWatchRecord record)
        : m_id(id), m_server(std::move(server)), m_settings(std::move(settings)), m_shared(std::move(shared)),
          m_record(std::move(record)), m_pauseMs(m_settings.FirstPauseMs)
    {
    }

    void Run();

private:
    bool Stopping();
    void Report(const TFleetStatus &status);
    // The connection is made and destroyed on the thread; Stop reaches it under the watch's lock.
    void MakeConnection();
    void ForgetConnection();
    bool LogIn();
    void Failed(const TFleetStatus &failure, bool loggedIn);
    void ReadOnce();
    // The waits between the steps; each ends early when the watch is given up.
    void WaitForNextReading(Clock::time_point started);
    void WaitForPassword();
    void Pause();

    int m_id;
    TFleetServer m_server;
    TWatchSettings m_settings;
    std::shared_ptr<TServerWatch::TShared> m_shared;
    TWatchRecord m_record;
    std::unique_ptr<db::TMSConnection> m_connection;
    TWatchedServer m_watched;
    TFleetStatus m_status; // what was last reported
    int m_pauseMs;
    int m_tryingPasswordVersion = -1;
    int m_refusedPasswordVersion = -1; // the password the server refused, not tried again
};

bool TWatchRun::Stopping()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->stop;
}

void TWatchRun::Report(const TFleetStatus &status)
{
    m_status = status;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Once the watch is given up, whatever the thread still finds is nobody's business.
    if (!m_shared->stop && m_shared->report)
        m_shared->report(m_id, status);
}

void TWatchRun::MakeConnection()
{
    TWatchingConnectionSettings settings;
    settings.Server = m_server.Name;
    settings.WindowsAuth = m_server.Auth == TFleetAuth::Windows;
    settings.Username = m_server.Username;
    settings.Driver = m_settings.Driver;
    settings.Encryption = m_settings.Encryption;
    settings.CaFile = m_settings.CaFile;
    settings.LoginTimeoutSeconds = m_settings.LoginTimeoutSeconds;
    settings.QueryTimeoutSeconds = m_settings.QueryTimeoutSeconds;
    settings.ApplicationName = m_settings.ApplicationName;
    m_connection = MakeWatchingConnection(settings);
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->connection = m_connection.get();
    if (m_shared->stop)
        m_connection->StopWaits();
}

void TWatchRun::ForgetConnection()
{
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->connection = nullptr;
    }
    m_connection.reset();
}

// True once the connection is open and prepared; otherwise the failure is reported and the pause
// (or the wait for a new password) is over.
bool TWatchRun::LogIn()
{
    if (m_server.Auth == TFleetAuth::Sql) {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        if (!m_shared->password || m_shared->passwordVersion == m_refusedPasswordVersion) {
            lock.unlock();
            if (m_status.State != TFleetState::LoginFailed) {
                TFleetStatus waiting = m_status;
                waiting.State = TFleetState::LoginFailed;
                waiting.Reason = QStringLiteral("No password is known for this login yet.");
                Report(waiting);
            }
            WaitForPassword();
            return false;
        }
        m_connection->SetPassword(*m_shared->password);
        m_tryingPasswordVersion = m_shared->passwordVersion;
    }
    const TBusy busy(*m_shared);
    try {
        m_watched = OpenWatchingSession(*m_connection, m_settings.LockTimeoutMs);
        m_pauseMs = m_settings.FirstPauseMs;
        return true;
    } catch (const db::EMSError &e) {
        Failed(ClassifyFleetError(e, false), false);
    } catch (const vcl::Exception &e) {
        TFleetStatus failure;
        failure.State = TFleetState::Unreachable;
        failure.Reason = e.Message();
        Failed(failure, false);
    } catch (const std::exception &e) {
        TFleetStatus failure;
        failure.State = TFleetState::Unreachable;
        failure.Reason = QString::fromLocal8Bit(e.what());
        Failed(failure, false);
    }
    return false;
}

// A login or a reading failed: it is reported with what is still known of the server (its version,
// its last good reading), the connection starts afresh, and the next try waits its pause, or, for a
// password that the server refused, a new password.
void TWatchRun::Failed(const TFleetStatus &failure, bool loggedIn)
{
    TFleetStatus status = failure;
    status.VersionText = m_status.VersionText;
    status.LastRead = m_status.LastRead;
    status.TookMs = m_status.TookMs;
    const bool wasRead = m_status.HasFigures;
    status.HasFigures = false;
    Report(status);
    if (wasRead) {
        // Told from here, after this watch's last reading and before its next: the recording's
        // episodes of the server end "unknown" unless the window still reads it.
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_record.lost && !m_shared->stop)
            m_record.lost(m_server);
    }
    CloseWatchingConnection(*m_connection);
    const bool refusedPassword = status.State == TFleetState::LoginFailed && m_server.Auth == TFleetAuth::Sql && !loggedIn;
    if (refusedPassword) {
        m_refusedPasswordVersion = m_tryingPasswordVersion;
        return;
    }
    Pause();
}

void TWatchRun::ReadOnce()
{
    QElapsedTimer clock;
    clock.start();
    const TBusy busy(*m_shared);
    try {
        TFleetReading reading;
        reading.Lean = ReadLeanProcessList(*m_connection);
        reading.Chains = TBlockingChains::Build(reading.Lean.ChainRows);
        reading.TookMs = clock.elapsed();
        reading.Time = QDateTime::currentDateTimeUtc();
        reading.SteadyMs = SteadyMilliseconds();
        {
            const std::lock_guard<std::mutex> lock(m_shared->mutex);
            reading.IntervalMs = m_shared->intervalMs;
        }
        reading.Server = m_server;
        reading.Watched = m_watched;

        const TChainFigures &figures = reading.Chains.Figures();
        TFleetStatus status;
        status.State = figures.blocked > 0 ? TFleetState::Blocking : TFleetState::Quiet;
        status.Reason = reading.Chains.Summary();
        status.VersionText = m_watched.VersionText;
        status.HasFigures = true;
        status.Processes = reading.Lean.Processes;
        status.Blocked = figures.blocked;
        status.Heads = figures.heads;
        status.LongestWait = figures.longestWait;
        status.SummedWait = figures.summedWait;
        status.LastRead = reading.Time;
        status.TookMs = reading.TookMs;
        Report(status);
        // Under the watch's lock: once Stop has returned, nothing of this watch reaches the
        // recording, so that its "no longer read" is the last of it there.
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_record.reading && !m_shared->stop)
            m_record.reading(reading);
    } catch (const db::EMSError &e) {
        Failed(ClassifyFleetError(e, true), true);
    } catch (const std::exception &e) {
        TFleetStatus failure;
        failure.State = TFleetState::Unreachable;
        failure.Reason = QString::fromLocal8Bit(e.what());
        Failed(failure, true);
    }
}

void TWatchRun::WaitForNextReading(Clock::time_point started)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    // The interval may change meanwhile: the deadline is taken anew at every wake.
    while (!m_shared->stop) {
        const Clock::time_point deadline = started + std::chrono::milliseconds(m_shared->intervalMs);
        if (Clock::now() >= deadline)
            return;
        m_shared->wake.wait_until(lock, deadline);
    }
}

void TWatchRun::WaitForPassword()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->wake.wait(lock, [this] {
        return m_shared->stop || (m_shared->password && m_shared->passwordVersion != m_refusedPasswordVersion);
    });
}

void TWatchRun::Pause()
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_pauseMs);
    m_pauseMs = std::min(m_pauseMs * 2, m_settings.LongestPauseMs);
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->wake.wait_until(lock, deadline, [this] { return m_shared->stop; });
}

void TWatchRun::Run()
{
    MakeConnection();
    // However the thread leaves, Stop no longer finds a connection that is gone.
    struct TForget
    {
        TWatchRun &run;
        ~TForget() { run.ForgetConnection(); }
    } forget{*this};
    TFleetStatus first;
    first.State = TFleetState::Reading;
    first.Reason = QStringLiteral("Logging in.");
    Report(first);
    while (!Stopping()) {
        if (!m_connection->Connected()) {
            LogIn();
            continue;
        }
        const Clock::time_point started = Clock::now();
        ReadOnce();
        if (m_connection->Connected())
            WaitForNextReading(started);
    }
    CloseWatchingConnection(*m_connection);
}

} // namespace

TServerWatch::TServerWatch(int id, const TFleetServer &server, const TWatchSettings &settings, int intervalMs,
                           TWatchReport report, TWatchRecord record)
    : m_id(id), m_shared(std::make_shared<TShared>())
{
    m_shared->intervalMs = intervalMs;
    m_shared->report = std::move(report);
    auto run = std::make_shared<TWatchRun>(id, server, settings, m_shared, std::move(record));
    std::shared_ptr<TShared> shared = m_shared;
    {
        const std::lock_guard<std::mutex> lock(running().mutex);
        ++running().count;
    }
    StartWatchingThread(QStringLiteral("watch ") + server.Name, [run, shared] {
        run->Run();
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->ended = true;
            shared->wake.notify_all();
        }
        const std::lock_guard<std::mutex> lock(running().mutex);
        --running().count;
        running().ended.notify_all();
    });
}

TServerWatch::~TServerWatch()
{
    Stop();
}

void TServerWatch::SetIntervalMs(int ms)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->intervalMs = ms;
    m_shared->wake.notify_all();
}

void TServerWatch::SetPassword(const db::TSecret &password)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->password = password;
    ++m_shared->passwordVersion;
    m_shared->wake.notify_all();
}

void TServerWatch::Stop()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->report = nullptr;
    // A login or reading under way ends now, not within its time-outs: nobody wants its answer.
    if (m_shared->connection)
        m_shared->connection->StopWaits();
    m_shared->wake.notify_all();
}

qint64 TServerWatch::BusySince() const
{
    return m_shared->busySince;
}

bool TServerWatch::WaitForEnd(int ms)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_shared->ended; });
}

int TServerWatch::RunningCount()
{
    const std::lock_guard<std::mutex> lock(running().mutex);
    return running().count;
}

bool TServerWatch::WaitForAll(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    {
        std::unique_lock<std::mutex> lock(running().mutex);
        if (!running().ended.wait_until(lock, deadline, [] { return running().count == 0; }))
            return false;
    }
    // A stopped watch's last driver call may still end on its driver thread.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return db::TDriverThread::WaitForRetired(int(std::max<qint64>(0, left.count())));
}
