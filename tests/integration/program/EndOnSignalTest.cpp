// The built program, offscreen, ended by a signal: it watches a blocking tarnwick-sim from its Servers
// page (the server in its settings, the password in a real secret store of the test's own), records
// the chain's episode, and on SIGTERM, SIGHUP or SIGINT closes as its window's close box does: the
// column layout written, the recording's run ended and its open episode ended "unknown"; then it ends
// by that signal, as its sender expects.
#include "data/FleetServer.h"
#include "data/FleetSettings.h"
#include "data/recording/RecordingStore.h"
#include "platform/secrets/SecretStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SecretService.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

#include <signal.h>

namespace {

using namespace std::chrono_literals;

const QString kUser = QStringLiteral("watcher");
const QString kPassword = QStringLiteral("watcher-pw-30e");

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "program-integration-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return instance;
}

// Runs the event loop until cond holds, at most ms, looking every 50 ms.
bool waitUntil(const std::function<bool()> &cond, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// The first column of the first row of a statement on the recording, read-only, beside the program
// that writes it; nothing when the file or the table is not there yet.
std::optional<qint64> askRecording(const QString &path, const QString &statement)
{
    std::optional<qint64> value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFileInfo::exists(path) && db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                value = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return value;
}

struct TSignalCase
{
    const char *name;
    int sig;
};

void PrintTo(const TSignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(m_dir.isValid());
        if (!m_service.useInThisProcess())
            GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
        m_sim = std::make_unique<testsupport::SimServer>(QStringList{
            QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("chain.json")),
            QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword});
        // The program's next run knows the server from its settings and the password from the store.
        const TFleetServer server{m_sim->serverName(), TFleetAuth::Sql, kUser, {}};
        secrets::TSecretStore store(QStringLiteral("Tarnwick"));
        std::optional<secrets::TSecretAnswer> answer;
        store.Write(FleetSecretKey(server), kPassword, [&](const secrets::TSecretAnswer &a) { answer = a; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 35000));
        ASSERT_EQ(answer->Kind, secrets::TSecretAnswer::Done) << answer->Reason.toStdString();
        SaveFleetServers({server});
    }

    // The program as the menu entry starts it (its layout in its data folder), offscreen.
    std::unique_ptr<testsupport::ChildProcess> startProgram(std::vector<std::string> env = {})
    {
        env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "DISPLAY=",
                               "XDG_DATA_HOME=" + m_dir.filePath(QStringLiteral("data")).toStdString(),
                               "TARNWICK_RECORDING=" + recording().toStdString()});
        return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{TARNWICK_PROGRAM, "--in-data-folder"}, env);
    }

    // Until the chain's head (53) has an ongoing episode in the recording.
    bool waitForOngoingEpisode(testsupport::ChildProcess &program)
    {
        return waitUntil(
            [&] {
                program.drain();
                return askRecording(recording(), QStringLiteral("SELECT count(*) FROM episodes WHERE spid = 53 AND ending = %1")
                                                     .arg(int(TEpisodeRecord::Ongoing)))
                           .value_or(0) == 1;
            },
            30000);
    }

    // The program ended by sig, within the end's own bound (20 s), after what the close box does.
    void expectClosedAsTheCloseBoxCloses(testsupport::ChildProcess &program, int sig)
    {
        ASSERT_EQ(program.waitForExit(15s), -2) << program.output();
        EXPECT_EQ(program.endingSignal(), sig);
        EXPECT_TRUE(QFileInfo(columnLayout()).isFile()) << program.output();
        EXPECT_EQ(runsNotEnded(), 0);
        EXPECT_EQ(episodesEnded(TEpisodeRecord::Unknown), 1);
        EXPECT_EQ(episodesEnded(TEpisodeRecord::Ongoing), 0);
    }

    QString recording() const { return m_dir.filePath(QStringLiteral("recordings.sqlite")); }
    QString columnLayout() const { return m_dir.filePath(QStringLiteral("data/tarnwick/ColReg.dat")); }
    qint64 runsNotEnded() const
    {
        return askRecording(recording(), QStringLiteral("SELECT count(*) FROM runs WHERE end_ms IS NULL")).value_or(-1);
    }
    qint64 episodesEnded(TEpisodeRecord::Ending how) const
    {
        return askRecording(recording(), QStringLiteral("SELECT count(*) FROM episodes WHERE spid = 53 AND ending = %1").arg(int(how)))
            .value_or(-1);
    }

    QTemporaryDir m_dir;
    testsupport::SecretService m_service;
    std::unique_ptr<testsupport::SimServer> m_sim;
};

class EndOnSignal : public ProgramEnd, public ::testing::WithParamInterface<TSignalCase>
{
};

TEST_P(EndOnSignal, ClosesAsTheCloseBoxDoesThenEndsByTheSignal)
{
    const std::unique_ptr<testsupport::ChildProcess> program = startProgram();
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(waitForOngoingEpisode(*program)) << program->output();
    EXPECT_FALSE(QFileInfo::exists(columnLayout()));

    program->signal(GetParam().sig);
    expectClosedAsTheCloseBoxCloses(*program, GetParam().sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndOnSignal,
                         ::testing::Values(TSignalCase{"SIGTERM", SIGTERM}, TSignalCase{"SIGHUP", SIGHUP},
                                           TSignalCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<TSignalCase> &info) { return std::string(info.param.name); });

// A message box that nobody is there to close (a setting refused at the start) is answered as Escape
// answers it, and the close goes on.
TEST_F(ProgramEnd, AMessageBoxLeftOpenDoesNotHoldTheEnd)
{
    const std::unique_ptr<testsupport::ChildProcess> program = startProgram({"TARNWICK_RECORDING_DAYS=0"});
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(waitForOngoingEpisode(*program)) << program->output();

    program->signal(SIGTERM);
    expectClosedAsTheCloseBoxCloses(*program, SIGTERM);
}

// Started as nohup starts it, SIGHUP ignored: the hang-up stays ignored. SIGHUP and SIGTERM go out
// together; were the hang-up taken, the SIGTERM after it would be the second signal, which ends the
// program at once with nothing written.
TEST_F(ProgramEnd, ASignalIgnoredAtTheStartStaysIgnored)
{
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, &before);
    const std::unique_ptr<testsupport::ChildProcess> program = startProgram();
    sigaction(SIGHUP, &before, nullptr);
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(waitForOngoingEpisode(*program)) << program->output();

    program->signal(SIGHUP);
    program->signal(SIGTERM);
    expectClosedAsTheCloseBoxCloses(*program, SIGTERM);
}

} // namespace
