#include "GridFixture.h"

#include "platform/grid/ColumnLayoutFile.h"
#include "platform/vcl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

class ColumnLayoutTest : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        Open({{"spid", db::TVirtualTable::ftInteger}, {"kpid", db::TVirtualTable::ftInteger},
              {"waittype", db::TVirtualTable::ftString}, {"DBName", db::TVirtualTable::ftString},
              {"cpu", db::TVirtualTable::ftInteger}},
             {{51, 0, "", "master", 10}}, false);
        grid->AddColumn(QStringLiteral("spid"))->Width = 35;
        grid->AddColumn(QStringLiteral("kpid"))->Width = 51;
        grid->AddColumn(QStringLiteral("waittype"))->Visible = false;
        grid->AddColumn(QStringLiteral("DBName"))->Title.Caption = QStringLiteral("DB Name");
        grid->AddColumn(QStringLiteral("cpu"));
        grid->OnSortMarkingChanged = [this](QObject *) { ++events; };
    }

    QString Path(const char *name = "ColReg.dat") const { return dir.filePath(QString::fromLatin1(name)); }
    QByteArray Layout() const { return grid::ColumnLayoutToJson(grid->Columns()); }

    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    int events = 0;
};

TEST_F(ColumnLayoutTest, SaveAndRestoreBringBackTheColumns)
{
    Show();
    ClickTitle(QStringLiteral("cpu"), Qt::ControlModifier);
    ClickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    ClickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    QTest::keyRelease(grid, Qt::Key_Control);
    grid->horizontalHeader()->moveSection(3, 0);   // DB Name to the front
    grid->horizontalHeader()->resizeSection(1, 77);   // kpid
    ASSERT_EQ(events, 1);
    const QByteArray saved = Layout();
    grid->SaveColumnsToFile(Path());

    GridFixture::TearDown();
    GridFixture::SetUp();
    Open({{"spid", db::TVirtualTable::ftInteger}}, {{1}});
    grid->OnSortMarkingChanged = [this](QObject *) { ++events; };
    Show();
    grid->RestoreColumnsFromFile(Path());
    EXPECT_EQ(Layout(), saved);
    EXPECT_EQ(events, 1);   // restoring raises no event

    QStringList order;
    for (const auto &column : grid->Columns())
        order << column->FieldName;
    EXPECT_EQ(order, (QStringList{"DBName", "spid", "kpid", "waittype", "cpu"}));
    EXPECT_EQ(Column("kpid")->Width, 77);
    EXPECT_EQ(Column("cpu")->Width, -1);
    EXPECT_FALSE(Column("waittype")->Visible);
    EXPECT_TRUE(grid->horizontalHeader()->isSectionHidden(3));
    EXPECT_EQ(Column("DBName")->Title.Caption, QStringLiteral("DB Name"));
    const QList<grid::TColumnEh *> marked = grid->SortMarkedColumns();
    ASSERT_EQ(marked.size(), 2);
    EXPECT_EQ(marked[0]->FieldName, QStringLiteral("cpu"));
    EXPECT_EQ(marked[0]->Title.SortMarker, grid::smDownEh);
    EXPECT_EQ(marked[1]->FieldName, QStringLiteral("spid"));
    EXPECT_EQ(marked[1]->Title.SortMarker, grid::smUpEh);
    // Fields the dataset lacks are kept and drawn empty.
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QString());
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("1"));
    Render();
}

struct BadLayout
{
    const char *name;
    const char *document;
    const char *reason;   // a part of the message
};

const BadLayout kBad[] = {
    {"empty", "", "not a valid layout"},
    {"not json", "spid=35;kpid=51", "not a valid layout"},
    {"truncated", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","wid)", "not a valid layout"},
    {"array", R"([1,2])", "top level"},
    {"other format", R"({"format":"something","version":1,"columns":[]})", "format"},
    {"other version", R"({"format":"tarnwick-grid-columns","version":2,"columns":[]})", "version 2"},
    {"no version", R"({"format":"tarnwick-grid-columns","columns":[]})", "version"},
    {"no columns", R"({"format":"tarnwick-grid-columns","version":1})", "list of columns"},
    {"column not object", R"({"format":"tarnwick-grid-columns","version":1,"columns":[3]})", "column 1"},
    {"no field", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"width":3}]})", "field"},
    {"empty field", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":" "}]})", "empty field"},
    {"duplicate field", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid"},{"field":"SPID"}]})", "more than one"},
    {"width text", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","width":"35"}]})", "width"},
    {"width fraction", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","width":3.5}]})", "width"},
    {"width absurd", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","width":99999}]})", "width"},
    {"width negative", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","width":-7}]})", "width"},
    {"visible number", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","visible":1}]})", "visible"},
    {"title text", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","title":"x"}]})", "title"},
    {"caption number", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","title":{"caption":5}}]})", "caption"},
    {"bad marker", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","title":{"sortMarker":"sideways"}}]})", "sortMarker"},
    {"bad sort index", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"spid","title":{"sortIndex":-1}}]})", "sortIndex"},
    // The last column is bad: nothing of the good ones before it may be taken.
    {"bad last", R"({"format":"tarnwick-grid-columns","version":1,"columns":[{"field":"a"},{"field":"b"},{"field":7}]})", "column 3"},
};

class BadLayoutTest : public ColumnLayoutTest, public ::testing::WithParamInterface<BadLayout>
{
};

TEST_P(BadLayoutTest, RestoreThrowsAndLeavesTheColumns)
{
    const BadLayout &c = GetParam();
    Show();
    ClickTitle(QStringLiteral("kpid"));
    events = 0;
    const QByteArray before = Layout();
    Write(Path(), QByteArray(c.document));
    try {
        grid->RestoreColumnsFromFile(Path());
        FAIL() << "no exception";
    } catch (const vcl::Exception &e) {
        EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.reason))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(Path())) << e.Message().toStdString();
    }
    EXPECT_EQ(Layout(), before);
    EXPECT_EQ(grid->model()->columnCount(), 5);
    EXPECT_EQ(events, 0);
}

INSTANTIATE_TEST_SUITE_P(Documents, BadLayoutTest, ::testing::ValuesIn(kBad),
                         [](const auto &info) { return QString::fromLatin1(info.param.name).replace(' ', '_').toStdString(); });

TEST_F(ColumnLayoutTest, RestoringAMissingFileThrows)
{
    const QByteArray before = Layout();
    EXPECT_THROW(grid->RestoreColumnsFromFile(Path("absent.dat")), vcl::Exception);
    EXPECT_EQ(Layout(), before);
}

// A write that cannot complete throws and leaves the file that was there whole.
TEST_F(ColumnLayoutTest, AFailedSaveLeavesTheOldFileWhole)
{
    struct Case
    {
        const char *what;
        QString path;
        std::function<bool()> prepare;   // false: this case cannot be made here
        std::function<void()> undo;
    };
    const QString lockedDir = dir.filePath(QStringLiteral("locked"));
    // A name so long that no temporary name can be made beside it.
    const QString longName = dir.filePath(QString(250, QLatin1Char('c')));
    const std::vector<Case> cases = {
        {"directory without write permission", lockedDir + QStringLiteral("/ColReg.dat"),
         [&] {
             QDir().mkpath(lockedDir);
             Write(lockedDir + QStringLiteral("/ColReg.dat"), "old layout");
             QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             // A privileged user writes there all the same.
             return ::access(lockedDir.toLocal8Bit().constData(), W_OK) != 0;
         },
         [&] { QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }},
        {"no room for the temporary name", longName,
         [&] {
             Write(longName, "old layout");
             return true;
         },
         [] {}},
    };
    int ran = 0;
    for (const Case &c : cases) {
        if (!c.prepare()) {
            c.undo();
            continue;
        }
        ++ran;
        EXPECT_THROW(grid->SaveColumnsToFile(c.path), vcl::Exception) << c.what;
        c.undo();
        EXPECT_EQ(Read(c.path), QByteArray("old layout")) << c.what;
        EXPECT_EQ(QDir(QFileInfo(c.path).path()).entryList(QDir::Files).size(), 1) << c.what;
    }
    EXPECT_GE(ran, 1);
}

TEST_F(ColumnLayoutTest, SaveReplacesTheFileAndTheReasonIsGiven)
{
    Write(Path(), "old layout");
    grid->SaveColumnsToFile(Path());
    EXPECT_EQ(Read(Path()), Layout());
    try {
        grid->SaveColumnsToFile(dir.filePath(QStringLiteral("no/such/dir/ColReg.dat")));
        FAIL() << "no exception";
    } catch (const vcl::Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Cannot write the column layout"))) << e.Message().toStdString();
    }
}

} // namespace
