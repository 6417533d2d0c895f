// The program's timers that read on the window's connection, firing while a call of it waits for the
// server (the wait box's event loop runs them): the Blocking page's auto-refresh and rebuild, and the
// recording's last statements. Such a tick reads nothing and loses nothing; the next one after the wait reads.
// Every server answer of these simulators comes late (--fault delay-ms), as from a server under load.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "data/recording/ProgramRecording.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/widgets/PageControl.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

using namespace mainwindow_test;

namespace {

constexpr int kDelayMs = 400;

QStringList slowServer()
{
    return {QStringLiteral("--fault"), QStringLiteral("delay-ms=%1").arg(kDelayMs)};
}

// A call that waits for its answer (F5 unless given), with a tick every 10 ms meanwhile as the
// program's own timers get them: duringWait(first) at each tick while the connection waits. True
// when the wait was seen.
bool tickDuringAWait(const std::function<void(bool first)> &duringWait,
                     const std::function<void()> &call = [] { MainFRM->RefreshAll->trigger(); })
{
    bool seen = false;
    QTimer tick;
    tick.callOnTimeout([&] {
        if (!DM->MainConnection->Waiting())
            return;
        duringWait(!seen);
        seen = true;
    });
    tick.start(10);
    call();
    return seen;
}

int batchesHolding(const SimFolder &folder, const QString &text)
{
    int n = 0;
    for (const QString &batch : folder.sim->statements())
        n += batch.contains(text, Qt::CaseInsensitive) ? 1 : 0;
    return n;
}

// The window against a slow server of the test's own.
struct WaitTimers : ::testing::Test
{
    SimFolder folder{slowServer()};
    ErrorRecorder errors;
    ProgramRun run{folder.path(), folder.sim->serverName()};

    // Connected, with the Blocking page shown.
    TBlockingViewFRA *connectedBlockingPage()
    {
        if (!run.connect())
            return nullptr;
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
        return MainFRM->BlockingViewFRA1;
    }
};

TEST_F(WaitTimers, AnAutoRefreshTickDuringAWaitReadsNothingLeavesItOnAndTheNextTickReads)
{
    TBlockingViewFRA *page = connectedBlockingPage();
    ASSERT_TRUE(page);
    // Its own ticks come long after the test: the test gives them.
    QComboBox *box = page->AutoRefreshBox;
    box->setCurrentIndex(box->findData(60));
    emit box->activated(box->currentIndex());
    ASSERT_TRUE(waitUntil([page] { return page->AutoRefreshMayRun(); }, 5000));
    const int before = folder.processQueries().size();

    bool mayRunInWait = true;
    const bool waited = tickDuringAWait([&](bool first) {
        if (!first)
            return;
        mayRunInWait = page->AutoRefreshMayRun();
        page->AutoRefreshTimerTimer(page->AutoRefreshTimer);
        page->RollbackTimerTimer(page->RollbackTimer);
    });
    ASSERT_TRUE(waited) << "a tick came while the reading waited";
    EXPECT_FALSE(mayRunInWait);
    EXPECT_EQ(folder.processQueries().size(), before + 1) << "F5's reading only";
    EXPECT_EQ(page->AutoRefreshSeconds(), 60) << "auto-refresh stays on";
    EXPECT_TRUE(page->AutoRefreshTimer->isActive());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));

    // The next tick, the wait over, reads.
    ASSERT_TRUE(page->AutoRefreshMayRun());
    page->AutoRefreshTimerTimer(page->AutoRefreshTimer);
    EXPECT_EQ(folder.processQueries().size(), before + 2);
    EXPECT_TRUE(DM->ProcessQuery->Active());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(WaitTimers, ALastStatementTheRecordingAsksForDuringAWaitIsReadAfterIt)
{
    // The recording's readings of the window, its recorder not started: only the statement asked for
    // here is asked for.
    TRecordingSettings settings;
    settings.path = folder.path() + QStringLiteral("/recording.db");
    settings.ownFolder = false;
    TProgramRecording recording(DM, QStringLiteral("3.0.0.5"), settings);
    TProcessListRecording *readings = recording.Readings();
    // On the process list: the Blocking page would read statements of its own.
    ASSERT_TRUE(run.connect());
    ASSERT_TRUE(waitUntil([readings] { return !readings->Server().version.isEmpty(); }, 10000)) << "the server named itself";
    const int before = batchesHolding(folder, QStringLiteral("INPUTBUFFER"));

    TStatementRequest request;
    request.episode = 1;
    request.server = readings->Server();
    request.spid = 51;
    int pendingInWait = -1;
    const bool waited = tickDuringAWait([&](bool first) {
        if (first)
            emit recording.Recorder()->StatementWanted(request);
        pendingInWait = readings->PendingStatements();
    });
    ASSERT_TRUE(waited) << "a tick came while the reading waited";
    EXPECT_EQ(pendingInWait, 1) << "put off, not lost";
    EXPECT_EQ(batchesHolding(folder, QStringLiteral("INPUTBUFFER")), before);

    EXPECT_TRUE(waitUntil([readings] { return readings->PendingStatements() == 0; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return batchesHolding(folder, QStringLiteral("INPUTBUFFER")) == before + 1; }, 5000))
        << "read once the wait was over";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

// A rebuild of the Blocking page asked for while another statement waits (the version query here):
// the tree is built at once from what is known, and the head's last statement is read once the wait
// is over, not lost to a silent abort.
TEST_F(WaitTimers, TheBlockingPagesRebuildDuringAWaitReadsTheHeadsStatementAfterIt)
{
    TBlockingViewFRA *page = connectedBlockingPage();
    ASSERT_TRUE(page);
    const QString head = QStringLiteral("Process \u211652");
    ASSERT_TRUE(waitUntil([&] { return page->DetailsMemo->toPlainText().startsWith(head); }))
        << "the head's statement, as after every reading";
    const int before = batchesHolding(folder, QStringLiteral("INPUTBUFFER"));
    page->DetailsMemo->clear();

    int readInWait = -1;
    const bool waited = tickDuringAWait(
        [&](bool first) {
            if (first)
                emit page->BlockingTree->ReadingChanged();
            readInWait = batchesHolding(folder, QStringLiteral("INPUTBUFFER"));
        },
        [] {
            QVariant version;
            DM->ExecScalar(QStringLiteral("select @@version"), version);
        });
    ASSERT_TRUE(waited) << "a tick came while the statement waited";
    EXPECT_EQ(readInWait, before) << "nothing read during the wait";
    EXPECT_TRUE(waitUntil([&] { return page->DetailsMemo->toPlainText().startsWith(head); }, 5000))
        << "the statement read after the wait";
    EXPECT_EQ(batchesHolding(folder, QStringLiteral("INPUTBUFFER")), before + 1);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
