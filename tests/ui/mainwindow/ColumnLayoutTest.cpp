// The process grid's column layout in "ColReg.dat": written at close, read at the next start from
// the same working directory, and a file that cannot be read or written costs nothing but itself.
#include "ProgramRun.h"

#include "data/DModule.h"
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
        // The marker is shown, not applied: the list comes in the server's order.
        ASSERT_TRUE(run.connect());
        const QStringList queries = folder.processQueries();
        ASSERT_FALSE(queries.isEmpty());
        EXPECT_FALSE(queries.last().contains(QLatin1String("ORDER BY"))) << qPrintable(queries.last().right(60));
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
            EXPECT_EQ(DM->HistoryTable->FieldByName(QStringLiteral("HistoryTableMsgType")).AsInteger(), 1);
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
