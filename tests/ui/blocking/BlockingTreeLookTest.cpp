// How the Blocking page's tree reads through the real window: every kind of node of the edge
// scenario, and a chain a thousand deep; each spid whole in its column, the marks in a column of
// their own, heads that are bold to the eye, rows as tall as the style makes them, and screenshots
// of both in the build's look folder.
#include "ProgramRun.h"

#include "data/BlockingChains.h"
#include "data/DModule.h"
#include "data/ServerText.h"
#include "platform/widgets/PageControl.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"
#include "ui/VisiblyBold.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStyle>

using namespace mainwindow_test;

namespace {

TBlockingViewFRA *page()
{
    return MainFRM->BlockingViewFRA1;
}

TBlockingTreeModel *model()
{
    return page()->Model();
}

int nodeOf(qint32 spid)
{
    return model()->Chains().NodeOfSpid(spid);
}

QString cell(int node, int column)
{
    return model()->IndexOfNode(node, column).data().toString();
}

QString cellOf(qint32 spid, int column)
{
    return cell(nodeOf(spid), column);
}

// Every index the tree shows now, in columns 0 to ColumnCount - 1.
std::vector<QModelIndex> shownIndexes(int column)
{
    std::vector<QModelIndex> out;
    std::vector<QModelIndex> pending{QModelIndex()};
    TBlockingTree *tree = page()->BlockingTree;
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        if (parent.isValid() && !tree->isExpanded(parent))
            continue;
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex child = model()->index(row, 0, parent);
            out.push_back(child.siblingAtColumn(column));
            pending.push_back(child);
        }
    }
    return out;
}

// Whether the text of an index fits where the tree draws it, for the nodes that lie in the
// viewport (visualRect of a node elsewhere is empty).
void expectWhole(const QModelIndex &index)
{
    TBlockingTree *tree = page()->BlockingTree;
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.font = tree->font();
    const int needed = tree->itemDelegateForIndex(index)->sizeHint(option, index).width();
    const int x = tree->header()->sectionViewportPosition(index.column());
    const QRect item = tree->visualRect(index);
    const int room = x + tree->columnWidth(index.column()) - item.left();
    EXPECT_LE(needed, room) << "column " << index.column() << ": " << qPrintable(index.data().toString());
}

// The height the style gives an item of the tree's font with a small picture.
int styleRowHeight()
{
    TBlockingTree *tree = page()->BlockingTree;
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.font = tree->font();
    option.fontMetrics = QFontMetrics(tree->font());
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QStringLiteral("0");
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    option.decorationSize = QSize(icon, icon);
    return tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree).height();
}

QString lookDir()
{
    const QString dir = QStringLiteral(TARNWICK_LOOK_DIR);
    QDir().mkpath(dir);
    return dir;
}

// On a real X11 display only (x11_blocking_tree_look): the offscreen platform has no fallback faces.
void screenshot(const QString &name)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QCoreApplication::processEvents();
    EXPECT_TRUE(MainFRM->grab().save(QDir(lookDir()).filePath(name))) << qPrintable(name);
}

class BlockingTreeLook : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
};

TEST_F(BlockingTreeLook, TheEdgeScenarioShowsEveryKindOfNodeReadably)
{
    testsupport::SimServer sim({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("blocking-edge.json")),
                                QStringLiteral("--profile"), QStringLiteral("sql2019"), QStringLiteral("--login"),
                                QStringLiteral("tester:secret")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    // Wide enough for the wait resources' names in the screenshot.
    MainFRM->resize(1800, 760);
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return nodeOf(63) >= 0 && model()->Chains().Chains() == 4; }, 5000));

    // The summary counts the waits on no process apart.
    EXPECT_EQ(page()->SummaryLabel->text(),
              QStringLiteral("4 chains, 11 processes waiting, longest wait 1 min 35 s; 3 processes wait on something other "
                             "than a process (orphaned distributed transaction, deferred recovery transaction, latch)"));
    // The tops by the wait they cause: 60 (147 s behind it), the unlisted 99 (35 s), the cycle (16 s), 70 (6 s).
    const TBlockingChains &c = model()->Chains();
    std::vector<QString> tops;
    for (int r : c.Roots())
        tops.push_back(cell(r, TBlockingTreeModel::ColSpid) + QLatin1Char('|') + cell(r, TBlockingTreeModel::ColNote));
    const std::vector<QString> expected = {
        QStringLiteral("60|"), QStringLiteral("99|not listed"), QStringLiteral("|cycle: 80, 81"),
        QStringLiteral("70|idle: sleeping with 2 open transactions"), QStringLiteral("67|orphaned distributed transaction (-2)"),
        QStringLiteral("68|deferred recovery transaction (-3)"), QStringLiteral("69|latch owner unknown (-4)")};
    EXPECT_EQ(tops, expected);
    EXPECT_EQ(cellOf(60, TBlockingTreeModel::ColWaiters), QStringLiteral("4"));
    EXPECT_EQ(cellOf(60, TBlockingTreeModel::ColSummedWait), QStringLiteral("2 min 27 s"));
    EXPECT_EQ(cellOf(60, TBlockingTreeModel::ColOldestWait), QStringLiteral("1 min 35 s"));
    EXPECT_EQ(cellOf(64, TBlockingTreeModel::ColSpid), QStringLiteral("64"));
    EXPECT_EQ(cellOf(64, TBlockingTreeModel::ColNote), QStringLiteral("3 contexts"));
    EXPECT_EQ(c.Nodes()[static_cast<size_t>(nodeOf(64))].depth, 3);
    EXPECT_EQ(nodeOf(66), -1) << "the parallel query that waits for itself stands in no chain";

    // Server text cannot pass for the program's own: no override, no line break in a cell.
    EXPECT_EQ(cellOf(61, TBlockingTreeModel::ColHost), ServerTextLine(QStringLiteral("H\u202eEVIL"), 256));
    EXPECT_FALSE(cellOf(61, TBlockingTreeModel::ColHost).contains(QChar(0x202E)));
    EXPECT_FALSE(cellOf(62, TBlockingTreeModel::ColProgram).contains(QLatin1Char('\n')));
    EXPECT_TRUE(cellOf(62, TBlockingTreeModel::ColProgram).startsWith(QStringLiteral("Report")));

    // Each spid and each note whole where the tree draws it; the spid column holds the spid alone.
    for (const QModelIndex &i : shownIndexes(TBlockingTreeModel::ColSpid))
        expectWhole(i);
    for (const QModelIndex &i : shownIndexes(TBlockingTreeModel::ColNote))
        expectWhole(i);
    // Rows as tall as the style's own, the same for every row.
    const int rowHeight = styleRowHeight();
    EXPECT_GT(rowHeight, QFontMetrics(page()->BlockingTree->font()).height());
    for (const QModelIndex &i : shownIndexes(0))
        EXPECT_EQ(page()->BlockingTree->visualRect(i).height(), rowHeight) << qPrintable(i.data().toString());
    // Heads in a face that is bold to the eye, and marked by a picture.
    const QModelIndex head = model()->IndexOfNode(nodeOf(60));
    const QFont headFont = qvariant_cast<QFont>(head.data(Qt::FontRole)).resolve(page()->BlockingTree->font());
    EXPECT_GE(double(InkOfDigits(headFont)), 1.2 * double(InkOfDigits(page()->BlockingTree->font())))
        << qPrintable(headFont.toString());
    EXPECT_FALSE(qvariant_cast<QIcon>(head.data(Qt::DecorationRole)).isNull());
    EXPECT_TRUE(model()->IndexOfNode(nodeOf(61)).data(Qt::DecorationRole).isNull());

    // The pane leaves out what the server left empty.
    page()->BlockingTree->setCurrentIndex(model()->IndexOfNode(nodeOf(63)));
    const QString pane = page()->DetailsMemo->toPlainText();
    EXPECT_TRUE(pane.startsWith(QStringLiteral("Process \u211663, login \u043f\u0451\u0442\u0440 (No Event):"))) << qPrintable(pane);
    page()->BlockingTree->setCurrentIndex(model()->IndexOfNode(nodeOf(60)));
    screenshot(QStringLiteral("blocking-edge.png"));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(BlockingTreeLook, AThousandDeepChainKeepsEverySpidReadable)
{
    QJsonArray processes;
    for (int spid = 51; spid <= 1050; ++spid) {
        QJsonObject p{{QStringLiteral("spid"), spid}, {QStringLiteral("loginame"), QStringLiteral("app")},
                      {QStringLiteral("hostname"), QStringLiteral("APPSRV1")}, {QStringLiteral("dbid"), 5}};
        if (spid < 1050) {
            p.insert(QStringLiteral("blocked"), spid + 1);
            p.insert(QStringLiteral("waittime"), 1000 + spid);
            p.insert(QStringLiteral("waitresource"), QStringLiteral("OBJECT: 5:1977058079:0 "));
        } else {
            p.insert(QStringLiteral("open_tran"), 1);
            p.insert(QStringLiteral("status"), QStringLiteral("runnable"));
        }
        processes.append(p);
    }
    QTemporaryDir scenarioDir;
    const QString scenario = scenarioDir.filePath(QStringLiteral("deep.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("processes"), processes}}).toJson(QJsonDocument::Compact));
    }
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario, QStringLiteral("--login"), QStringLiteral("tester:secret")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1280, 760);
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return nodeOf(51) >= 0; }, 5000));
    TBlockingTree *tree = page()->BlockingTree;
    const int styleStep = tree->indentation();

    // The first six levels open by themselves, at the style's indentation, every spid whole.
    EXPECT_EQ(tree->DeepestShown(), 6);
    EXPECT_EQ(cellOf(1050, TBlockingTreeModel::ColWaiters), QStringLiteral("999"));
    for (const QModelIndex &i : shownIndexes(0))
        expectWhole(i);
    screenshot(QStringLiteral("blocking-deep-1000.png"));

    // The whole chain open: the tree indents its first levels (narrower, to keep the column within
    // bounds) and the rest of the chain reads down the page as one list, each with its level and
    // blocker; the deepest spid, scrolled to, stands whole.
    tree->expandRecursively(model()->IndexOfNode(nodeOf(1050)));
    const int shownLevels = TBlockingTreeModel::kShownLevels + 1;
    ASSERT_TRUE(waitUntil([&] { return tree->DeepestShown() == shownLevels; }, 5000));
    EXPECT_LT(tree->indentation(), styleStep);
    EXPECT_LE(tree->columnWidth(TBlockingTreeModel::ColSpid), 400);
    const QModelIndex deepest = model()->IndexOfNode(nodeOf(51));
    EXPECT_EQ(deepest.parent(), model()->IndexOfNode(nodeOf(1050 - TBlockingTreeModel::kShownLevels)));
    EXPECT_EQ(deepest.row(), 1050 - TBlockingTreeModel::kShownLevels - 52);
    EXPECT_EQ(cellOf(51, TBlockingTreeModel::ColNote), QStringLiteral("level 999, behind 52"));
    EXPECT_TRUE(deepest.data(Qt::ToolTipRole).toString().contains(QStringLiteral("level 999")));
    tree->scrollTo(deepest);
    QCoreApplication::processEvents();
    expectWhole(deepest);
    expectWhole(deepest.siblingAtColumn(TBlockingTreeModel::ColNote));
    screenshot(QStringLiteral("blocking-deep-1000-open.png"));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
