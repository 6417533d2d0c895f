// What the recording does with files that are no recording of its own, places it cannot write,
// files of a later version, a file size limit and another program on the same file.

#include "RecordingFixture.h"

#include "data/recording/EpisodeText.h"
#include "data/recording/sqlite/SqliteStore.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sys/stat.h>

using namespace recording_test;

namespace {

constexpr qint64 kT0 = 1799064000000;

// Of a regular file only: a FIFO would hold the test as it would the program.
QByteArray hashOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList asideOf(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// A recording of one reading, made by a recorder that has ended.
void makeRecording(const QString &path)
{
    TTestRecorder r(path);
    r.Started();
    r.recorder->Record(readingAt(chain(), kT0, 0));
    r.Flushed();
}

void setMeta(const QString &path, const QString &key, const QString &value)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("meta"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE meta SET value = ? WHERE key = ?"));
        q.addBindValue(value);
        q.addBindValue(key);
        ASSERT_TRUE(q.exec());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("meta"));
}

struct BadFileCase
{
    const char *name;
    std::function<void(const QString &path)> make;
    TRecordingStatus::State state;
    bool movedAside;
    bool recorded;          // a reading handed over goes into a file
    bool untouched;         // the file's bytes are as they were
    const char *note;       // the one history line begins so
};

void PrintTo(const BadFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadRecordingFile : public ::testing::TestWithParam<BadFileCase>
{
};

TEST_P(BadRecordingFile, IsHandledOnceAndNothingHangs)
{
    const BadFileCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recordings.sqlite"));
    c.make(path);
    const QByteArray before = hashOf(path);

    QElapsedTimer clock;
    clock.start();
    TTestRecorder r(path);
    ASSERT_TRUE(r.Started(20000));
    r.recorder->Record(readingAt(chain(), kT0 + 60000, 60000));
    ASSERT_TRUE(r.Flushed());
    EXPECT_LT(clock.elapsed(), 15000);

    const TRecordingStatus s = r.recorder->Status();
    EXPECT_EQ(s.state, c.state) << qPrintable(s.reason);
    EXPECT_EQ(!asideOf(path).isEmpty(), c.movedAside) << qPrintable(asideOf(path).join(' '));
    EXPECT_EQ(s.recorded > 0, c.recorded);
    if (c.untouched) {
        EXPECT_EQ(hashOf(path), before);
    }
    ASSERT_EQ(r.notes.size(), 1) << qPrintable(r.notes.join('\n'));
    EXPECT_TRUE(r.notes[0].startsWith(QLatin1String(c.note))) << qPrintable(r.notes[0]);
    if (c.movedAside) {
        // The old file kept as it was, under a name with the date.
        EXPECT_EQ(hashOf(QFileInfo(path).absolutePath() + QLatin1Char('/') + asideOf(path).front()), before);
        EXPECT_TRUE(r.notes[0].contains(asideOf(path).front()));
    }
}

const auto notSqlite = [](const QString &path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("These are my notes, not a database.\n");
};
const auto damaged = [](const QString &path) {
    makeRecording(path);
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    // Past the header, over the schema: the first read finds the file malformed.
    f.seek(100);
    f.write(QByteArray(3000, '\x5a'));
};
const auto otherDatabase = [](const QString &path) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
};
const auto laterReadable = [](const QString &path) {
    makeRecording(path);
    setMeta(path, QStringLiteral("format"), QStringLiteral("7"));
    setMeta(path, QStringLiteral("oldest_writer"), QStringLiteral("7"));
};
const auto laterUnreadable = [](const QString &path) {
    laterReadable(path);
    setMeta(path, QStringLiteral("oldest_reader"), QStringLiteral("7"));
};

INSTANTIATE_TEST_SUITE_P(
    Files, BadRecordingFile,
    ::testing::Values(
        BadFileCase{"NotASqliteFile", notSqlite, TRecordingStatus::Recording, true, true, false, "The recording"},
        BadFileCase{"DamagedRecording", damaged, TRecordingStatus::Recording, true, true, false, "The recording"},
        BadFileCase{"AnotherProgramsDatabase", otherDatabase, TRecordingStatus::Recording, true, true, false, "The recording"},
        BadFileCase{"Fifo", [](const QString &p) { mkfifo(QFile::encodeName(p).constData(), 0600); },
                    TRecordingStatus::Stopped, false, false, false, "Nothing is recorded:"},
        BadFileCase{"LinkToADevice", [](const QString &p) { QFile::link(QStringLiteral("/dev/null"), p); },
                    TRecordingStatus::Stopped, false, false, false, "Nothing is recorded:"},
        BadFileCase{"FolderInItsPlace", [](const QString &p) { QDir().mkpath(p); },
                    TRecordingStatus::Stopped, false, false, false, "Nothing is recorded:"},
        BadFileCase{"LaterVersionShownNotWritten", laterReadable, TRecordingStatus::ReadOnly, false, false, true,
                    "Nothing is recorded:"},
        BadFileCase{"LaterVersionNeitherShownNorWritten", laterUnreadable, TRecordingStatus::ReadOnly, false, false, true,
                    "Nothing is recorded:"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

// A file of the program before the rollback's "still under way" figure was kept (its episodes lack
// the column): shown as it is where it is only read, its rollbacks said as the bounds they are;
// written on with the column added, its older episodes unchanged.
TEST(RecordingFormat, AFileOfBeforeTheRollbacksLowerBoundIsShownAndWrittenOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    {
        TTestRecorder r(path);
        ASSERT_TRUE(r.Started());
        r.recorder->Record(readingAt(chain(), kT0, 0));
        r.recorder->RecordKill({QStringLiteral("127.0.0.1,1433"), 55, loginTime(1), QDateTime::fromMSecsSinceEpoch(kT0 + 1000, Qt::UTC),
                                1000, QStringLiteral("Kill process №55")});
        r.recorder->Record(readingAt(quiet(), kT0 + 2000, 2000));
        r.recorder->RecordRollback(QStringLiteral("127.0.0.1,1433"), 55, loginTime(1), 14000, 13400);
        ASSERT_TRUE(r.Flushed());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("before"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE episodes DROP COLUMN rolled_back_alive_ms")));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before"));
    const auto killedOf = [](IRecordingStore &s) {
        const auto servers = s.Servers();
        const auto episodes = servers.empty() ? std::vector<TEpisodeRecord>() : s.Episodes(servers[0].id, 0, kT0 * 2);
        return episodes.size() == 1 ? episodes[0] : TEpisodeRecord();
    };

    const QByteArray before = hashOf(path);
    {
        TStoreOptions o;
        o.path = path;
        o.readOnly = true;
        TStoreStatus s;
        std::unique_ptr<IRecordingStore> shown(TSqliteStore::Open(o, s));
        ASSERT_TRUE(shown && s.ok()) << qPrintable(s.message);
        const TEpisodeRecord killed = killedOf(*shown);
        EXPECT_EQ(killed.rolledBackMs, 14000);
        EXPECT_EQ(killed.rolledBackAliveMs, -1);
        EXPECT_EQ(EndingText(killed).section(QStringLiteral(", "), 1), QStringLiteral("rolled back in under 14 s"));
    }
    EXPECT_EQ(hashOf(path), before) << "a file that is only shown is not changed";

    {
        TTestRecorder again(path);
        ASSERT_TRUE(again.Started());
        again.recorder->Record(readingAt(quiet(), kT0 + 4000, 4000));
        ASSERT_TRUE(again.Flushed());
        const TEpisodeRecord older = again.Ask<TEpisodeRecord>([&](IRecordingStore *s) { return killedOf(*s); });
        EXPECT_EQ(older.spid, 55);
        EXPECT_EQ(older.rolledBackMs, 14000);
        EXPECT_EQ(older.rolledBackAliveMs, -1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT rolled_back_alive_ms FROM episodes")) && q.next() && q.value(0).toInt() == -1)
            << "the column is added where the file is written";
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
}

TEST(BadRecordingPlace, FolderThatCannotBeMadeOrWritten)
{
    QTemporaryDir dir;
    // A file where the folder should be; and a place that no one can write, whoever runs the test.
    QFile f(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    for (const QString &path : {dir.filePath(QStringLiteral("state/tarnwick/recordings.sqlite")),
                                QStringLiteral("/proc/tarnwick-test/recordings.sqlite")}) {
        TTestRecorder r(path);
        ASSERT_TRUE(r.Started());
        r.recorder->Record(readingAt(chain(), kT0, 0));
        ASSERT_TRUE(r.Flushed());
        EXPECT_EQ(r.recorder->Status().state, TRecordingStatus::Stopped);
        EXPECT_EQ(r.recorder->Status().brief, QStringLiteral("cannot use the file"));
        ASSERT_EQ(r.notes.size(), 1) << qPrintable(path);
        EXPECT_TRUE(r.notes[0].contains(QStringLiteral("cannot be made"))) << qPrintable(r.notes[0]);
    }
}

TEST(BadRecordingPlace, LaterVersionsFileIsStillShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    laterReadable(path);
    TTestRecorder r(path);
    ASSERT_TRUE(r.Started());
    const auto servers = r.Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) {
        return s ? s->Servers() : std::vector<TRecordedServer>();
    });
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].readings, 1);
}

QString helper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwick-test-recording");
}

TEST(RecordingLimits, FileSizeLimitStopsTheRecordingOnceAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(helper(), {QStringLiteral("fill"), dir.filePath(QStringLiteral("r.sqlite")), QString::number(512 * 1024)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "the limit's signal ended the program";
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(out.startsWith(QStringLiteral("state=%1 ").arg(int(TRecordingStatus::Stopped)))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("brief=disk full"))) << qPrintable(out);
    EXPECT_EQ(out.count(QStringLiteral("note: ")), 1) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("note: The recording stopped:"))) << qPrintable(out);
}

TEST(RecordingLimits, TwoProgramsRecordIntoOneFileAndLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    QProcess a, b;
    a.start(helper(), {QStringLiteral("write"), path, QStringLiteral("300"), QStringLiteral("one")});
    b.start(helper(), {QStringLiteral("write"), path, QStringLiteral("300"), QStringLiteral("two")});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    for (QProcess *p : {&a, &b}) {
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("state=%1 recorded=300 dropped=0").arg(int(TRecordingStatus::Recording))))
            << qPrintable(out);
        EXPECT_FALSE(out.contains(QStringLiteral("note: "))) << qPrintable(out);
    }
    TTestRecorder r(path);
    ASSERT_TRUE(r.Started());
    const auto servers = r.Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) { return s->Servers(); });
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].readings + servers[1].readings, 600);
}

} // namespace
