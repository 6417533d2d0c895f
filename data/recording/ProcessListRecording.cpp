#include "ProcessListRecording.h"

#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"

#include <QDateTime>

namespace {

// Readings kept while the server's name is asked for, at most.
constexpr size_t kEarlyReadings = 8;
// Statements waiting to be read, at most, and for how long: a head's statement read much later is
// no longer the one it ran.
constexpr size_t kWantedAtMost = 20;
constexpr qint64 kWantedForMs = 15000;
constexpr int kRetryMs = 250;
// The server's error for a process that is no longer there.
constexpr int kInvalidSpid = 7940;

} // namespace

TProcessListRecording::TProcessListRecording(TDM *dm, TRecorder *recorder, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
    , m_recorder(recorder)
{
    // Never while another statement waits for the server: the window's timers run during its wait,
    // and a statement then fails on the busy connection.
    m_idle = [this] {
        return m_dm->Connected && m_dm->ProcessQuery && !m_dm->ProcessQuery->Filtered() && m_dm->MainConnection
            && !m_dm->MainConnection->Waiting();
    };
    m_statementTimer.setSingleShot(true);
    connect(&m_statementTimer, &QTimer::timeout, this, [this] { ReadStatements(); });
    connect(dm, &TDM::ConnectionOpened, this, [this] { Opened(); });
    connect(dm, &TDM::ConnectionClosed, this, [this] { Closed(); });
    connect(dm->ProcessQuery, &db::TDataSet::ActiveChanged, this, [this](bool active) {
        if (active)
            Read();
    });
    connect(dm, &TDM::ProcessKilled, this, [this](const TKillRecord &kill) { m_recorder->RecordKill(kill); });
    connect(recorder, &TRecorder::StatementWanted, this, [this](const TStatementRequest &r) { Wanted(r); });
}

TProcessListRecording::~TProcessListRecording() = default;

void TProcessListRecording::Opened()
{
    m_server = TServerIdentity{m_dm->ServerName, QString(), QString()};
    m_identified = false;
    m_refused = false;
    m_early.clear();
    m_wanted.clear();
    m_data.ConnectionChanged();
    // Asked once the connection's own handlers are done and the first reading is made.
    QTimer::singleShot(0, this, [this] { Identify(); });
}

void TProcessListRecording::Closed()
{
    // Readings made before the server named itself are kept under the name the user gave.
    for (TSnapshotReading &r : m_early)
        m_recorder->Record(std::move(r));
    m_early.clear();
    m_wanted.clear();
    if (!m_server.name.isEmpty())
        m_recorder->ServerLost(m_server.name, TReadingSource::Window);
    m_server = TServerIdentity();
    m_identified = false;
}

void TProcessListRecording::Read()
{
    const std::shared_ptr<const db::TResultSnapshot> rows = m_dm->ProcessQuery->Snapshot();
    // A login that the list's own opening asked for reads it in the connection's refresh: one reading.
    if (!rows || rows == m_last.lock() || m_server.name.isEmpty())
        return;
    m_last = rows;
    const QDateTime now = QDateTime::currentDateTime();
    TSnapshotReading reading{m_server, now.toUTC(), now.offsetFromUtc(), SteadyMilliseconds(), m_interval ? m_interval() : 0, rows};
    if (m_identified) {
        m_recorder->Record(std::move(reading));
        return;
    }
    if (m_early.size() < kEarlyReadings)
        m_early.push_back(std::move(reading));
}

void TProcessListRecording::Identify()
{
    if (!m_dm->Connected || m_server.name.isEmpty() || m_identified)
        return;
    if (!m_idle()) {
        QTimer::singleShot(kRetryMs, this, [this] { Identify(); });
        return;
    }
    m_identified = true;
    // A lost link is the program's to report, as for any statement; a refusal leaves the name the user gave.
    vcl::Application()->guard([this] {
        try {
            db::TMSQuery q;
            q.SetConnection(m_dm->MainConnection);
            q.SetTrimFixedChar(true);
            q.SetSQL({QStringLiteral("select @@servername as server_name, @@version as version")});
            q.Open();
            if (q.RecordCount() > 0) {
                m_server.serverName = q.FieldByName(QStringLiteral("server_name")).AsString().trimmed();
                // Its first line, as the status bar and the Servers page show it: the two watchers of
                // one server record the same.
                m_server.version = q.FieldByName(QStringLiteral("version")).AsString().section(QLatin1Char('\n'), 0, 0).trimmed();
            }
        } catch (const db::EMSError &) {
            if (!m_dm->MainConnection->Connected())
                throw;
        }
    });
    for (TSnapshotReading &r : m_early) {
        r.server = m_server;
        m_recorder->Record(std::move(r));
    }
    m_early.clear();
}

void TProcessListRecording::Wanted(const TStatementRequest &request)
{
    if (m_refused || !(request.server == m_server) || !m_dm->Connected)
        return;
    if (m_wanted.size() >= kWantedAtMost)
        return;
    m_wanted.emplace_back(request, SteadyMilliseconds());
    if (!m_statementTimer.isActive())
        m_statementTimer.start(0);
}

void TProcessListRecording::ReadStatements()
{
    while (!m_wanted.empty()) {
        if (m_refused || !m_dm->Connected) {
            m_wanted.clear();
            return;
        }
        if (!m_idle()) {
            m_statementTimer.start(kRetryMs);
            return;
        }
        const auto [request, asked] = m_wanted.front();
        m_wanted.pop_front();
        if (SteadyMilliseconds() - asked > kWantedForMs)
            continue;
        vcl::Application()->guard([this, request = request] {
            try {
                const TInputBuffer b = m_data.ReadInputBuffer(request.spid);
                m_recorder->SetStatement(request.episode, request.atStart, b.eventInfo);
            } catch (const db::EMSError &e) {
                if (!m_dm->MainConnection->Connected())
                    throw;
                // A process that ended meanwhile has no statement; a refusal (a login without the
                // right) is the server's answer for every process: none is asked again on this
                // connection. The history has it from the connection.
                if (e.ErrorCode() != kInvalidSpid) {
                    m_refused = true;
                    m_wanted.clear();
                }
            }
        });
        // One statement per pass of the event loop: the window answers between them.
        if (!m_wanted.empty()) {
            m_statementTimer.start(0);
            return;
        }
    }
}
