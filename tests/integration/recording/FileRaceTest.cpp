// Two programs that start at once on one recording file: both find it absent, one makes it first, and
// the other then opens what the first made, as it opens any file that is there, with the same checks.
// The first program's part is played at the moment between the second's look and its create.

#include "RecordingFixture.h"

#include "data/recording/RecordingFile.h"
#include "data/recording/sqlite/SqliteStore.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace recording_test;

namespace {

constexpr qint64 kT0 = 1799064000000;

std::function<void(const QString &)> firstProgram;

void firstProgramMakesIt(const QString &path)
{
    // Once: a file moved aside is made again by this program alone.
    if (const auto make = std::exchange(firstProgram, {}))
        make(path);
}

// While it lives, the first program makes the file between the recorder's look and its create.
class TFirstProgram
{
public:
    explicit TFirstProgram(std::function<void(const QString &)> make)
    {
        firstProgram = std::move(make);
        SetBeforeRecordingFileIsMade(&firstProgramMakesIt);
    }
    ~TFirstProgram()
    {
        SetBeforeRecordingFileIsMade(nullptr);
        firstProgram = {};
    }
};

void makeFile(const QString &path, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    f.close();
    chmod(QFile::encodeName(path).constData(), mode);
}

void sql(const QString &path, const QString &connection, const QStringList &statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString &s : statements)
            ASSERT_TRUE(QSqlQuery(db).exec(s)) << qPrintable(s);
    }
    QSqlDatabase::removeDatabase(connection);
}

void makeRecording(const QString &path)
{
    TStoreOptions o;
    o.path = path;
    o.programVersion = QStringLiteral("3.0.0.4");
    TStoreStatus s;
    std::unique_ptr<IRecordingStore> store(TSqliteStore::Open(o, s));
    ASSERT_TRUE(s.ok()) << qPrintable(s.message);
}

QStringList asideOf(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

struct RaceCase
{
    const char *name;
    std::function<void(const QString &path)> first; // what the first program left at the name
    TRecordingStatus::State state;
    const char *note; // the one history line contains this; null: there is none
    bool movedAside;
};

void PrintTo(const RaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordingFileMadeMeanwhile : public ::testing::TestWithParam<RaceCase>
{
};

TEST_P(RecordingFileMadeMeanwhile, IsOpenedAsAnExistingFile)
{
    const RaceCase &c = GetParam();
    QTemporaryDir dir;
    // The program's own folder: a file there that others may read is made the user's alone.
    const QString path = dir.filePath(QStringLiteral("tarnwick/recordings.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    TFirstProgram first(c.first);
    TTestRecorder r(path, true);
    ASSERT_TRUE(r.Started(20000));
    r.recorder->Record(readingAt(chain(), kT0, 0));
    ASSERT_TRUE(r.Flushed());

    const TRecordingStatus s = r.recorder->Status();
    EXPECT_EQ(s.state, c.state) << qPrintable(s.reason);
    EXPECT_EQ(s.recorded > 0, c.state == TRecordingStatus::Recording);
    EXPECT_EQ(!asideOf(path).isEmpty(), c.movedAside);
    if (c.note) {
        ASSERT_EQ(r.notes.size(), 1) << qPrintable(r.notes.join('\n'));
        EXPECT_TRUE(r.notes[0].contains(QLatin1String(c.note))) << qPrintable(r.notes[0]);
    } else {
        EXPECT_TRUE(r.notes.isEmpty()) << qPrintable(r.notes.join('\n'));
    }
    if (c.state == TRecordingStatus::Recording) {
        struct stat st{};
        ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordingFileMadeMeanwhile,
    ::testing::Values(
        RaceCase{"AnEmptyFileItHasNotOpenedYet", [](const QString &p) { makeFile(p, 0600); },
                 TRecordingStatus::Recording, nullptr, false},
        RaceCase{"ItsWholeRecording", makeRecording, TRecordingStatus::Recording, nullptr, false},
        RaceCase{"AFileOthersMayRead", [](const QString &p) { makeFile(p, 0644); }, TRecordingStatus::Recording,
                 nullptr, false},
        RaceCase{"AnotherProgramsDatabase",
                 [](const QString &p) {
                     sql(p, QStringLiteral("other"), {QStringLiteral("CREATE TABLE invoices (id INTEGER PRIMARY KEY)")});
                 },
                 TRecordingStatus::Recording, "moved aside", true},
        RaceCase{"AFifo", [](const QString &p) { mkfifo(QFile::encodeName(p).constData(), 0600); },
                 TRecordingStatus::Stopped, "is not a regular file", false},
        RaceCase{"ALinkToADevice", [](const QString &p) { QFile::link(QStringLiteral("/dev/null"), p); },
                 TRecordingStatus::Stopped, "is not a regular file", false},
        RaceCase{"ALinkToNothing", [](const QString &p) { QFile::link(p + QStringLiteral(".gone"), p); },
                 TRecordingStatus::Stopped, "is a link to nothing", false},
        RaceCase{"AFolder", [](const QString &p) { QDir().mkdir(p); }, TRecordingStatus::Stopped,
                 "is not a regular file", false}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

// The first program has made the file and holds it while it makes its tables, longer than one wait
// of the database library: the second waits for it as for any write, then records into the file.
TEST(TwoProgramsStartingAtOnce, WhileTheFirstStillMakesItsTablesTheSecondWaits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    std::atomic<bool> held{false}, release{false};
    std::thread holder;
    TFirstProgram first([&](const QString &p) {
        makeFile(p, 0600);
        holder = std::thread([&, p] {
            QElapsedTimer clock;
            clock.start();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            db.setDatabaseName(p);
            if (db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE")))
                held = true;
            while (!release && clock.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        for (int i = 0; i < 1000 && !held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    TTestRecorder r(path);
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // Longer than the library's own wait (2 s); a recorder that took the lock for a fault has said so by then.
    waitUntil([&] { return r.recorder->Status().state != TRecordingStatus::Starting; }, 3000);
    EXPECT_EQ(r.recorder->Status().state, TRecordingStatus::Starting) << qPrintable(r.recorder->Status().reason);
    release = true;
    holder.join();

    ASSERT_TRUE(r.Started(20000));
    r.recorder->Record(readingAt(chain(), kT0, 0));
    ASSERT_TRUE(r.Flushed());
    EXPECT_EQ(r.recorder->Status().state, TRecordingStatus::Recording) << qPrintable(r.recorder->Status().reason);
    EXPECT_EQ(r.recorder->Status().recorded, 1);
    EXPECT_TRUE(r.notes.isEmpty()) << qPrintable(r.notes.join('\n'));
}

} // namespace
