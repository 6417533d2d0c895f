// The window while the server keeps it waiting: it repaints and its clock runs, a small box over it
// says how long it has waited of how long it may, nothing else can be used meanwhile, and Cancel gives
// the wait up with the entry a timeout would have, without a box. Every server answer of these
// simulators comes late (--fault delay-ms), as from a server under load.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "platform/login/ConnectForm.h"
#include "platform/widgets/ServerWaitBox.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace mainwindow_test;

namespace {

// Answers from this simulator take this long each.
constexpr int kDelayMs = 1000;

QStringList entriesFrom(int first)
{
    QStringList out;
    for (int i = first; i < DM->HistoryTable->RecordCount(); ++i)
        out << QStringLiteral("%1 %2").arg(DM->HistoryTable->ValueAt(i, 2).toInt()).arg(DM->HistoryTable->ValueAt(i, 3).toString());
    return out;
}

// Counts the main window's repaints and the clock's changes while it lives.
class Liveliness : public QObject
{
public:
    Liveliness()
    {
        MainFRM->installEventFilter(this);
        m_clock = MainFRM->RzClockStatus1->text();
        m_timer.callOnTimeout(this, [this] {
            if (MainFRM->RzClockStatus1->text() != m_clock) {
                m_clock = MainFRM->RzClockStatus1->text();
                ++clockChanges;
            }
        });
        m_timer.start(50);
    }
    ~Liveliness() override { MainFRM->removeEventFilter(this); }
    int paints = 0;
    int clockChanges = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)
            ++paints;
        return false;
    }

private:
    QString m_clock;
    QTimer m_timer;
};

void pressF5()
{
    MainFRM->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    MainFRM->ProcessViewFRA1->ProcessGrid->setFocus();
    QTest::keyClick(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
}

struct ServerWait : ::testing::Test
{
    void TearDown() override { qunsetenv("TARNWICK_QUERY_TIMEOUT"); }
};

TEST_F(ServerWait, ASlowReadingShowsTheBoxOverALiveWindowAndNothingElseCanBeUsed)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "15");
    SimFolder folder({QStringLiteral("--fault"), QStringLiteral("delay-ms=%1").arg(kDelayMs)});
    const QString server = folder.sim->serverName();
    ProgramRun run(folder.path(), server);
    ASSERT_TRUE(run.connect());
    const int readingsBefore = folder.processQueries().size();

    Liveliness live;
    QString text;
    bool modal = false, cancelIsNotDefault = false, f5Ignored = false;
    double shownAfter = -1;
    QElapsedTimer clock;
    QTimer watch;
    watch.callOnTimeout([&] {
        widgets::TServerWaitDialog *box = MainFRM->WaitBox()->Box();
        if (!box || !box->isVisible() || shownAfter >= 0)
            return;
        shownAfter = clock.elapsed() / 1000.0;
        text = box->TextLabel()->text();
        modal = QApplication::activeModalWidget() == box;
        cancelIsNotDefault = !box->CancelButton()->isDefault();
        // F5 and Enter meanwhile: neither starts another reading nor gives the wait up.
        QTest::keyClick(MainFRM, Qt::Key_F5);
        QTest::keyClick(box, Qt::Key_Return);
        f5Ignored = true;
    });
    MainFRM->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    MainFRM->ProcessViewFRA1->ProcessGrid->setFocus();
    watch.start(20);
    clock.start();
    QTest::keyClick(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
    watch.stop();

    EXPECT_GE(shownAfter, 0.4) << "the box waits for about half a second";
    EXPECT_LE(shownAfter, 1.2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Waiting for %1: 0 s of at most 15 s$")
                                       .arg(QRegularExpression::escape(server)))
                    .match(text)
                    .hasMatch())
        << qPrintable(text);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(cancelIsNotDefault);
    EXPECT_TRUE(f5Ignored);
    EXPECT_GT(live.paints, 0) << "the window repaints while it waits";
    EXPECT_GE(live.clockChanges, 1) << "the clock runs while it waits";
    EXPECT_EQ(MainFRM->WaitBox()->Box(), nullptr) << "the box goes with the wait";
    EXPECT_FALSE(MainFRM->WaitBox()->Running());
    // The reading came through, once.
    EXPECT_EQ(folder.processQueries().size(), readingsBefore + 1);
    EXPECT_GT(processGrid()->model()->rowCount(), 0);
    EXPECT_TRUE(DM->Connected);
}

TEST_F(ServerWait, CancelGivesTheReadingUpWithItsEntryAndNoBoxAndTheConnectionStays)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "15");
    SimFolder folder({QStringLiteral("--fault"), QStringLiteral("delay-ms=%1").arg(kDelayMs)});
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    ErrorRecorder errors;
    const int before = DM->HistoryTable->RecordCount();

    QTimer watch;
    watch.callOnTimeout([&] {
        widgets::TServerWaitDialog *box = MainFRM->WaitBox()->Box();
        if (box && box->isVisible() && box->CancelButton()->isEnabled())
            QTest::mouseClick(box->CancelButton(), Qt::LeftButton);
    });
    MainFRM->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    MainFRM->ProcessViewFRA1->ProcessGrid->setFocus();
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
    const double seconds = clock.elapsed() / 1000.0;
    watch.stop();

    EXPECT_LT(seconds, kDelayMs / 1000.0) << "the server answers the cancel at once";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    const QStringList entries = entriesFrom(before);
    ASSERT_EQ(entries.size(), 1) << qPrintable(entries.join('\n'));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3 Query cancelled after 0\\.[4-9] s$")).match(entries[0]).hasMatch())
        << qPrintable(entries[0]);
    EXPECT_TRUE(DM->Connected) << "a cancel the server answers leaves the connection open";
    EXPECT_FALSE(DM->ProcessQuery->Active()) << "as after a timeout, the list stays closed";

    // The next reading works.
    pressF5();
    EXPECT_TRUE(DM->ProcessQuery->Active());
    EXPECT_GT(processGrid()->model()->rowCount(), 0);
}

TEST_F(ServerWait, CancelDuringALoginGivesTheAttemptUpAndTheDialogStaysForTheNext)
{
    SimFolder folder({QStringLiteral("--fault"), QStringLiteral("delay-ms=%1").arg(kDelayMs * 2)});
    const QString server = folder.sim->serverName();
    ProgramRun run(folder.path(), server);
    ErrorRecorder errors;
    bool dialogStaysUp = false;
    QTimer watch;
    watch.callOnTimeout([&] {
        widgets::TServerWaitDialog *box = MainFRM->WaitBox()->Box();
        if (box && box->isVisible() && box->CancelButton()->isEnabled())
            QTest::mouseClick(box->CancelButton(), Qt::LeftButton);
    });
    ModalDriver login([&](QWidget *modal) {
        auto *form = qobject_cast<db::TMSConnectForm *>(modal);
        if (!form)
            return;
        watch.start(20);
        QTest::keyClick(form, Qt::Key_Return);
        watch.stop();
        dialogStaysUp = form->isVisible();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    MainFRM->BtnConnect->click();
    EXPECT_TRUE(dialogStaysUp);
    EXPECT_FALSE(DM->Connected);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    const QStringList entries = entriesFrom(0);
    ASSERT_EQ(entries.size(), 1) << qPrintable(entries.join('\n'));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3 The login to %1 was given up after 0\\.[4-9] s$")
                                       .arg(QRegularExpression::escape(server)))
                    .match(entries[0])
                    .hasMatch())
        << qPrintable(entries[0]);
}

} // namespace
