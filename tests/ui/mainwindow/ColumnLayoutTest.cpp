// The process grid's column layout in "ColReg.dat": written at close, read at the next start from
// the same working directory, and a file that cannot be read or written costs nothing but itself.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "platform/grid/DBGridEh.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace mainwindow_test;

namespace {

grid::TDBGridEh *processGrid()
{
    return MainFRM->ProcessViewFRA1->ProcessGrid;
}

grid::TColumnEh *column(const QString &field)
{
    return processGrid()->Columns().FindByField(field);
}

struct ColumnState
{
    QString field;
    int width;
    bool visible;
    QString caption;
    grid::TSortMarkerEh marker;
    bool operator==(const ColumnState &o) const
    {
        return field == o.field && width == o.width && visible == o.visible && caption == o.caption && marker == o.marker;
    }
};

QList<ColumnState> columnStates()
{
    QList<ColumnState> states;
    for (const auto &c : processGrid()->Columns())
        states.append({c->FieldName, c->Width, c->Visible, c->Title.Caption, c->Title.SortMarker});
    return states;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The layout file that a first run writes with the design-time columns.
QByteArray designLayout()
{
    QTemporaryDir dir;
    {
        ProgramRun run(dir.path());
        run.close();
    }
    return readFile(dir.filePath(QStringLiteral("ColReg.dat")));
}

QList<ColumnState> designColumns()
{
    QTemporaryDir dir;
    ProgramRun run(dir.path());
    return columnStates();
}

QByteArray withJson(const QByteArray &layout, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject root = QJsonDocument::fromJson(layout).object();
    change(root);
    return QJsonDocument(root).toJson();
}

} // namespace

TEST(ColumnLayout, UserChangesComeBackInTheSameFolderAndNotInAnother)
{
    SimFolder folder;
    ErrorRecorder errors;
    QTemporaryDir other;
    const QList<ColumnState> design = designColumns();
    const QString file = folder.dir.filePath(QStringLiteral("ColReg.dat"));
    {
        ProgramRun run(folder.path(), folder.sim->serverName());
        EXPECT_FALSE(QFile::exists(file)) << "no file before the first close";
        ASSERT_TRUE(run.connect());
        // The user widens a column by dragging, marks one for sorting and moves another.
        QHeaderView *header = processGrid()->horizontalHeader();
        header->resizeSection(processGrid()->Columns().IndexOf(column(QStringLiteral("hostname"))), 250);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        ASSERT_EQ(column(QStringLiteral("spid"))->Title.SortMarker, grid::smDownEh);
        column(QStringLiteral("kpid"))->Visible = false;
        processGrid()->LayoutChanged();
        ASSERT_EQ(column(QStringLiteral("hostname"))->Width, 250);
        run.close();
        EXPECT_FALSE(MainFRM->isVisible());
    }
    ASSERT_TRUE(QFile::exists(file));
    {
        ProgramRun run(folder.path(), folder.sim->serverName());
        EXPECT_EQ(column(QStringLiteral("hostname"))->Width, 250);
        EXPECT_FALSE(column(QStringLiteral("kpid"))->Visible);
        EXPECT_EQ(column(QStringLiteral("spid"))->Title.SortMarker, grid::smDownEh);
        EXPECT_EQ(column(QStringLiteral("DBName"))->Title.Caption, QStringLiteral("DB Name"));
        EXPECT_EQ(processGrid()->Columns().Count(), 30);
        // The marker shown is the order applied: the first reading already comes by spid, descending.
        ASSERT_TRUE(run.connect());
        const QStringList queries = folder.processQueries();
        ASSERT_FALSE(queries.isEmpty());
        EXPECT_TRUE(queries.last().endsWith(QLatin1String("\r ORDER BY spid DESC"))) << qPrintable(queries.last().right(60));
        QList<int> spids;
        for (DM->ProcessQuery->First(); !DM->ProcessQuery->Eof(); DM->ProcessQuery->Next())
            spids.append(DM->ProcessQuery->FieldByName(QStringLiteral("spid")).AsInteger());
        ASSERT_GT(spids.size(), 2);
        EXPECT_TRUE(std::is_sorted(spids.rbegin(), spids.rend())) << "rows in the marker's order";
        EXPECT_EQ(DM->HistoryTable->RecordCount(), 1) << "nothing about the layout in the history";
    }
    {
        ProgramRun run(other.path(), folder.sim->serverName());
        EXPECT_EQ(columnStates(), design);
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST(ColumnLayout, AFileThatCannotBeReadLeavesTheDesignColumnsAndOneHistoryLine)
{
    const QByteArray good = designLayout();
    ASSERT_FALSE(good.isEmpty());
    const QList<ColumnState> design = designColumns();
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *reason; // a word of the reason that the history line gives
    };
    const Case cases[] = {
        {"malformed", QByteArray("{ this is not a layout"), "not a valid layout document"},
        {"empty", QByteArray(), "not a valid layout document"},
        {"truncated", good.left(good.size() / 2), "not a valid layout document"},
        {"another version",
         withJson(good, [](QJsonObject &root) { root.insert(QStringLiteral("version"), 7); }), "version 7"},
        {"another program's file", QByteArray("{\"format\": \"something else\", \"version\": 1, \"columns\": []}"),
         "format"},
        {"a column that does not exist", withJson(good, [](QJsonObject &root) {
             QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
             QJsonObject first = columns.at(0).toObject();
             first.insert(QStringLiteral("field"), QStringLiteral("no_such_column"));
             columns.replace(0, first);
             root.insert(QStringLiteral("columns"), columns);
         }),
         "no_such_column"},
        {"a column that names SQL", withJson(good, [](QJsonObject &root) {
             QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
             QJsonObject first = columns.at(3).toObject();
             first.insert(QStringLiteral("field"), QStringLiteral("spid; drop table x"));
             columns.replace(3, first);
             root.insert(QStringLiteral("columns"), columns);
         }),
         "drop table"},
        {"no columns", withJson(good, [](QJsonObject &root) { root.insert(QStringLiteral("columns"), QJsonArray()); }),
         "it shows no column"},
        {"every column hidden", withJson(good, [](QJsonObject &root) {
             QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
             for (qsizetype i = 0; i < columns.size(); ++i) {
                 QJsonObject column = columns.at(i).toObject();
                 column.insert(QStringLiteral("visible"), false);
                 columns.replace(i, column);
             }
             root.insert(QStringLiteral("columns"), columns);
         }),
         "it shows no column"},
        {"every column shown but none wide", withJson(good, [](QJsonObject &root) {
             QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
             for (qsizetype i = 0; i < columns.size(); ++i) {
                 QJsonObject column = columns.at(i).toObject();
                 column.insert(QStringLiteral("width"), 0);
                 columns.replace(i, column);
             }
             root.insert(QStringLiteral("columns"), columns);
         }),
         "it shows no column"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("ColReg.dat")), c.bytes);
        ErrorRecorder errors;
        {
            ProgramRun run(dir.path());
            EXPECT_EQ(columnStates(), design) << c.what;
            // Every other step of the window's creation ran.
            EXPECT_TRUE(MainFRM->windowTitle().startsWith(QStringLiteral("MS Tarnwick "))) << c.what;
            EXPECT_EQ(DM->MainWindow, MainFRM->Handle()) << c.what;
            EXPECT_TRUE(MainFRM->BtnConnect->isEnabled()) << c.what;
            EXPECT_FALSE(MainFRM->BtnRefresh->isEnabled()) << c.what;
            EXPECT_FALSE(MainFRM->ProcessViewFRA1->BtnDelete->isEnabled()) << c.what;
            ASSERT_TRUE(run.waitForLog()) << c.what;
            const QStringList lines = run.logLines();
            ASSERT_EQ(lines.size(), 1) << c.what;
            EXPECT_TRUE(lines.at(0).contains(QLatin1String("The column layout was not restored from ColReg.dat"))) << c.what;
            EXPECT_TRUE(lines.at(0).contains(QLatin1String(c.reason))) << c.what << ": " << qPrintable(lines.at(0));
            EXPECT_EQ(run.logIcons().at(0), 0);
            DM->HistoryTable->First();
            EXPECT_EQ(DM->HistoryTable->FieldByName(HistoryField::MsgType).AsInteger(), 1);
            run.close();
        }
        EXPECT_TRUE(errors.messages.isEmpty()) << c.what << ": " << qPrintable(errors.messages.join('\n'));
        // The close wrote a sound layout in its place.
        {
            ProgramRun run(dir.path());
            EXPECT_EQ(DM->HistoryTable->RecordCount(), 0) << c.what;
        }
    }
}

TEST(ColumnLayout, AFileThatCannotBeWrittenIsReportedOnceAndTheWindowClosesAllTheSame)
{
    QTemporaryDir dir;
    // A folder where the file should be: no rename can put a file there, whoever runs the test.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ColReg.dat")));
    ErrorRecorder errors;
    {
        ProgramRun run(dir.path());
        run.close();
        EXPECT_FALSE(MainFRM->isVisible());
        ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join('\n'));
        EXPECT_TRUE(errors.messages.at(0).contains(QLatin1String("ColReg.dat"))) << qPrintable(errors.messages.at(0));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("ColReg.dat"))).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "no temporary file is left behind";
}

#ifdef Q_OS_UNIX
// Something other than a regular file named "ColReg.dat": the window comes up at once with the design
// columns and the reason in the history, and the close leaves that thing alone and says that it could
// not write there. A link to a regular layout is read and written through like the file itself.
TEST(ColumnLayout, AFifoADeviceASocketOrAFolderInItsPlaceIsAnUnreadableLayoutNeverAWait)
{
    const QList<ColumnState> design = designColumns();
    const QByteArray good = withJson(designLayout(), [](QJsonObject &root) {
        QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
        QJsonObject first = columns.at(0).toObject();
        first.insert(QStringLiteral("width"), 77);
        columns.replace(0, first);
        root.insert(QStringLiteral("columns"), columns);
    });
    struct Case
    {
        const char *what;
        std::function<bool(const QString &path, const QString &dir)> make;
        bool readable;
    };
    const Case cases[] = {
        {"a FIFO", [](const QString &path, const QString &) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; }, false},
        {"a link to /dev/zero", [](const QString &path, const QString &) { return QFile::link(QStringLiteral("/dev/zero"), path); }, false},
        {"a socket",
         [](const QString &path, const QString &) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(path);
             if (fd < 0 || name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
                 return false;
             std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         false},
        {"a folder", [](const QString &path, const QString &) { return QDir().mkdir(path); }, false},
        {"a link to a regular layout",
         [&good](const QString &path, const QString &dir) {
             const QString target = dir + QStringLiteral("/layout.json");
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && file.write(good) == good.size() && QFile::link(target, path);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ColReg.dat"));
        ASSERT_TRUE(c.make(path, dir.path()));
        const QFileInfo before(path);
        ErrorRecorder errors;
        {
            QElapsedTimer clock;
            clock.start();
            ProgramRun run(dir.path());
            EXPECT_TRUE(MainFRM->isVisible());
            EXPECT_LT(clock.elapsed(), 5000) << "the window appears at once";
            ASSERT_TRUE(run.waitForLog());
            if (c.readable) {
                EXPECT_EQ(column(QStringLiteral("spid"))->Width, 77);
                EXPECT_EQ(run.logLines().size(), 0);
                column(QStringLiteral("spid"))->Width = 88;
            } else {
                EXPECT_EQ(columnStates(), design);
                ASSERT_EQ(run.logLines().size(), 1);
                EXPECT_TRUE(run.logLines().at(0).contains(QLatin1String("The column layout was not restored from ColReg.dat")))
                    << qPrintable(run.logLines().at(0));
                EXPECT_TRUE(run.logLines().at(0).contains(QLatin1String("not a regular file"))) << qPrintable(run.logLines().at(0));
                EXPECT_EQ(run.logIcons().at(0), 0);
            }
            run.close();
            EXPECT_FALSE(MainFRM->isVisible());
        }
        const QFileInfo after(path);
        if (c.readable) {
            EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
            EXPECT_TRUE(after.isSymLink()) << "written through the link";
            EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("layout.json"))).contains("88"));
        } else {
            ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join('\n'));
            EXPECT_TRUE(errors.messages.at(0).contains(QLatin1String("Cannot write the column layout to \"ColReg.dat\"")))
                << qPrintable(errors.messages.at(0));
            EXPECT_EQ(after.isSymLink(), before.isSymLink());
            EXPECT_EQ(after.isDir(), before.isDir());
            EXPECT_FALSE(after.isFile()) << "left as it was";
        }
    }
}
#endif
