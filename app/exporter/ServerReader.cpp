#include "ServerReader.h"

#include "ExporterLog.h"
#include "SecretFile.h"

#include "data/LeanProcessList.h"
#include "data/WatchingConnection.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/vcl/Exceptions.h"

#include <condition_variable>
#include <mutex>

namespace {

double secondsBetween(TSteadyClock::time_point from, TSteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// What the scrapes and the reader's thread share; the thread holds it as long as it runs.
struct TServerReader::TShared
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool ended = false;
    std::uint64_t asked = 0; // readings asked for; the one under way is asked > done
    std::uint64_t done = 0;
    TServerSample last;      // of reading number done
};

namespace {

// The thread's side: the connection and one reading at a time.
class TReaderRun
{
public:
    TReaderRun(TExporterServer server, TReaderSettings settings, std::shared_ptr<TServerReader::TShared> shared)
        : m_server(std::move(server)), m_settings(std::move(settings)), m_shared(std::move(shared))
    {
    }

    void Run();

private:
    bool WaitForAsk(std::uint64_t &reading);
    void MakeConnection();
    TServerSample ReadOnce();
    TServerSample Read();
    void Lost(const QString &why);
    void Publish(std::uint64_t reading, TServerSample sample);

    TExporterServer m_server;
    TReaderSettings m_settings;
    std::shared_ptr<TServerReader::TShared> m_shared;
    std::unique_ptr<db::TMSConnection> m_connection;
    bool m_wasUp = false;
    QString m_lastProblem;
};

bool TReaderRun::WaitForAsk(std::uint64_t &reading)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->wake.wait(lock, [this] { return m_shared->stop || m_shared->asked > m_shared->done; });
    reading = m_shared->asked;
    return !m_shared->stop;
}

void TReaderRun::MakeConnection()
{
    TWatchingConnectionSettings settings;
    settings.Server = m_server.Address;
    settings.WindowsAuth = m_server.WindowsAuth;
    settings.Username = m_server.User;
    settings.Driver = m_settings.Driver;
    settings.Encryption = m_server.Encryption;
    settings.CaFile = m_server.CaFile;
    settings.LoginTimeoutSeconds = m_settings.LoginTimeoutSeconds;
    settings.QueryTimeoutSeconds = m_settings.StatementTimeoutSeconds;
    settings.ApplicationName = m_settings.ApplicationName;
    m_connection = MakeWatchingConnection(settings);
}

// A reading on the open connection, or a login first when there is none.
TServerSample TReaderRun::Read()
{
    if (!m_connection->Connected()) {
        // The connection keeps its password masked; given again before each login all the same, so
        // that a login never depends on what an earlier one left.
        if (!m_server.WindowsAuth)
            m_connection->SetPassword(m_server.Password);
        else if (!m_settings.Keytab.isEmpty())
            CheckKeytabFile(m_settings.Keytab);
        OpenWatchingSession(*m_connection, m_settings.LockTimeoutMs);
    }
    const TLeanReading lean = ReadLeanProcessList(*m_connection);
    TServerSample sample;
    sample.Up = true;
    sample.Processes = lean.Processes;
    sample.Statuses = lean.Statuses;
    sample.Figures = TBlockingChains::Build(lean.ChainRows).Figures();
    return sample;
}

// The one place where a reading's failure ends: it becomes the server's state for this scrape.
TServerSample TReaderRun::ReadOnce()
{
    QString why;
    try {
        TServerSample sample = Read();
        if (!m_wasUp)
            LogServer(QStringLiteral("info"), m_server.Name, QStringLiteral("up"));
        m_wasUp = true;
        m_lastProblem.clear();
        return sample;
    } catch (const vcl::Exception &e) { // the connection's errors (db::EMSError among them)
        why = e.Message();
    } catch (const std::exception &e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (why.isEmpty())
        why = QStringLiteral("the driver gave no reason");
    Lost(why);
    TServerSample down;
    down.Problem = why;
    return down;
}

// Whatever failed, the next reading starts from a new login: a link that is half broken is never
// read again, and a refused login is tried once a scrape, never more often.
void TReaderRun::Lost(const QString &why)
{
    if (m_wasUp || why != m_lastProblem)
        LogServer(QStringLiteral("warn"), m_server.Name, QStringLiteral("down: ") + why);
    m_wasUp = false;
    m_lastProblem = why;
    CloseWatchingConnection(*m_connection);
}

void TReaderRun::Publish(std::uint64_t reading, TServerSample sample)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->last = std::move(sample);
    m_shared->done = reading;
    m_shared->wake.notify_all();
}

void TReaderRun::Run()
{
    MakeConnection();
    std::uint64_t reading = 0;
    while (WaitForAsk(reading))
        Publish(reading, ReadOnce());
    CloseWatchingConnection(*m_connection);
    m_connection.reset();
}

} // namespace

TServerReader::TServerReader(TExporterServer server, TReaderSettings settings)
    : m_server(std::move(server)), m_shared(std::make_shared<TShared>())
{
    auto run = std::make_shared<TReaderRun>(m_server, std::move(settings), m_shared);
    std::shared_ptr<TShared> shared = m_shared;
    StartWatchingThread(QStringLiteral("read ") + m_server.Name, [run, shared] {
        run->Run();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended = true;
        shared->wake.notify_all();
    });
}

TServerReader::~TServerReader()
{
    Stop();
}

std::uint64_t TServerReader::Ask()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->asked == m_shared->done) {
        ++m_shared->asked;
        m_shared->wake.notify_all();
    }
    return m_shared->asked;
}

TServerSample TServerReader::Await(std::uint64_t reading, TSteadyClock::time_point started,
                                   TSteadyClock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    const bool answered =
        m_shared->wake.wait_until(lock, deadline, [&] { return m_shared->done >= reading || m_shared->stop; });
    TServerSample sample;
    if (answered && m_shared->done >= reading) {
        sample = m_shared->last;
    } else {
        sample.Problem = QStringLiteral("no answer within the scrape's %1 s").arg(secondsBetween(started, deadline), 0, 'f', 1);
    }
    lock.unlock();
    sample.WaitedSeconds = secondsBetween(started, TSteadyClock::now());
    return sample;
}

void TServerReader::Stop()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_all();
}

bool TServerReader::WaitForEnd(int ms)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_shared->ended; });
}
