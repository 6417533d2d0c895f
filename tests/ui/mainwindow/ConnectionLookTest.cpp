// How the connection's waits and refusals look on a real X11 display: the screen as it is, the box
// that the wait shows over the window and the boxes of the refusals, kept in the build's look folder
// (and looked at). On another platform there is no screen to take: skipped.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/login/ConnectForm.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/ServerWaitBox.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mainwindow_test;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The whole screen, as the user sees it.
bool keepScreen(const QString &name)
{
    QDir().mkpath(QStringLiteral(TARNWICK_LOOK_DIR));
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(QStringLiteral(TARNWICK_LOOK_DIR)).filePath(name));
}

void pressF5()
{
    MainFRM->activateWindow();
    QTest::qWaitForWindowActive(MainFRM, 2000);
    MainFRM->ProcessViewFRA1->ProcessGrid->setFocus();
    QTest::keyClick(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
}

// The text of an error box, which is then closed.
QString answerBox(QWidget *modal, const QString &picture)
{
    QTest::qWait(300); // drawn on the screen before it is taken
    EXPECT_TRUE(keepScreen(picture));
    QString text;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        text = box->text();
        box->accept();
    } else if (auto *long_ = qobject_cast<widgets::TErrorBox *>(modal)) {
        text = long_->windowTitle();
        long_->accept();
    } else {
        modal->close();
    }
    return text;
}

struct ConnectionLook : ::testing::Test
{
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "screenshots are taken on an X11 display (x11_connection_look)";
    }
    void TearDown() override
    {
        for (const char *name : {"TARNWICK_QUERY_TIMEOUT", "TARNWICK_CA_FILE", "TARNWICK_ENCRYPT", "KRB5CCNAME"})
            qunsetenv(name);
    }
};

TEST_F(ConnectionLook, TheWaitBoxOverTheWindowAndTheEntryOfItsCancel)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "15");
    SimFolder folder({QStringLiteral("--fault"), QStringLiteral("delay-ms=2500")});
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    bool taken = false;
    QString text;
    QTimer watch;
    watch.callOnTimeout([&] {
        widgets::TServerWaitDialog *box = MainFRM->WaitBox()->Box();
        if (!box || !box->isVisible() || taken || MainFRM->WaitBox()->Box()->TextLabel()->text().contains(QLatin1String(": 0 s")))
            return;
        taken = keepScreen(QStringLiteral("connection-wait.png"));
        text = box->TextLabel()->text();
        QTest::mouseClick(box->CancelButton(), Qt::LeftButton);
    });
    watch.start(50);
    pressF5();
    watch.stop();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Waiting for %1: 1 s of at most 15 s").arg(folder.sim->serverName())))
        << qPrintable(text);
    ASSERT_TRUE(run.waitForLog());
    MainFRM->RzImageComboBox1->showPopup();
    QTest::qWait(300);
    EXPECT_TRUE(keepScreen(QStringLiteral("connection-cancelled.png")));
    MainFRM->RzImageComboBox1->hidePopup();
    EXPECT_TRUE(run.logLines().last().contains(QStringLiteral("Query cancelled after 1."))) << qPrintable(run.logLines().last());
}

TEST_F(ConnectionLook, RefusalsInOneBoxEach)
{
    struct Case
    {
        const char *picture;
        std::function<void(SimFolder &)> prepare; // the setting, before the program starts
        bool windowsAuth;
        QString begins;
    };
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("cache"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile big(dir.filePath(QStringLiteral("ca-bundle.pem")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(100) << 20));
    big.close();
    const Case cases[] = {
        {"connection-fifo-cache.png", [&](SimFolder &) { qputenv("KRB5CCNAME", ("FILE:" + fifo).toLocal8Bit()); }, true,
         QStringLiteral("The Kerberos ticket cache %1 is not a regular file but a FIFO").arg(fifo)},
        {"connection-ca-too-large.png", [&](SimFolder &) {
             qputenv("TARNWICK_ENCRYPT", "require");
             qputenv("TARNWICK_CA_FILE", QFile::encodeName(big.fileName()));
         }, false, QStringLiteral("The CA file \"%1\" is 100 MB").arg(big.fileName())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        SimFolder folder;
        c.prepare(folder);
        ProgramRun run(folder.path(), folder.sim->serverName());
        if (c.windowsAuth)
            MainFRM->RzCheckBox2->click();
        QString shown;
        ModalDriver answer([&](QWidget *modal) {
            if (auto *form = qobject_cast<db::TMSConnectForm *>(modal)) {
                // After this step returns: the box of the attempt is a modal of its own to answer.
                QTimer::singleShot(0, form, [form] { QTest::keyClick(form, Qt::Key_Return); });
                return;
            }
            shown = answerBox(modal, QLatin1String(c.picture));
            // The login dialog that stays for another attempt is given up.
            QTimer::singleShot(100, [] {
                if (auto *form = qobject_cast<db::TMSConnectForm *>(QApplication::activeModalWidget()))
                    form->reject();
            });
        });
        MainFRM->BtnConnect->click();
        if (auto *form = qobject_cast<db::TMSConnectForm *>(QApplication::activeModalWidget()))
            form->reject();
        EXPECT_TRUE(shown.startsWith(c.begins)) << qPrintable(shown);
        EXPECT_FALSE(DM->Connected);
        TearDown();
    }
}

} // namespace
