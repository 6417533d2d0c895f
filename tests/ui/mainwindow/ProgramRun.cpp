#include "ProgramRun.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "data/DModule.h"
#include "data/recording/ProgramRecording.h"
#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Thread.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/ServerWaitBox.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace mainwindow_test {

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The wait sleeps until an event comes (processEvents with a time bound returns at once when there
    // is none, and spun a processor through every wait, which starved the programs under test on two
    // processors); this timer's events come at least every 10 ms, for a condition that changes on
    // another thread or in another process.
    QTimer look;
    look.start(10);
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

ErrorRecorder::ErrorRecorder()
{
    vcl::Application()->setErrorDisplay([this](const QString &message) { messages.append(message); });
}

ErrorRecorder::~ErrorRecorder()
{
    vcl::Application()->setErrorDisplay({});
}

ModalDriver::ModalDriver(Action action, int timeoutMs)
    : m_action(std::move(action))
    , m_timeoutMs(timeoutMs)
{
    m_clock.start();
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer.start();
}

void ModalDriver::Tick()
{
    if (m_clock.elapsed() > m_timeoutMs) {
        // A dialog that the action did not end would hold the test for ever: it goes now.
        m_timer.stop();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_last || !modal->isVisible())
        return;
    // The box that shows while the server keeps the window waiting is no question to answer: the
    // tests that mean it look at it themselves.
    if (qobject_cast<widgets::TServerWaitDialog *>(modal))
        return;
    m_last = modal;
    ++m_handled;
    titles.append(modal->windowTitle());
    m_action(modal);
}

void ModalDriver::pressEnter(QWidget *modal)
{
    QTest::keyClick(modal, Qt::Key_Return);
}

void ModalDriver::pressEscape(QWidget *modal)
{
    QTest::keyClick(modal, Qt::Key_Escape);
}

void ModalDriver::clickYes(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    QAbstractButton *yes = box ? box->button(QMessageBox::Yes) : nullptr;
    if (yes)
        yes->click();
    else
        QTest::keyClick(modal, Qt::Key_Escape);
}

ProgramRun::ProgramRun(const QString &workDir, const QString &server, const QString &user, const QString &password)
    : m_previousDir(QDir::currentPath())
{
    QDir::setCurrent(workDir);
    // Every run starts as a new user would: no login remembered from an earlier test's server.
    QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear();
    if (server.isEmpty())
        qunsetenv("TARNWICK_SERVER");
    else
        qputenv("TARNWICK_SERVER", server.toUtf8());
    qputenv("TARNWICK_USER", user.toUtf8());
    qputenv("TARNWICK_PASSWORD", password.toUtf8());
    DM = new TDM;
    MainFRM = new TMainFRM;
    MainFRM->show();
    if (!QTest::qWaitForWindowExposed(MainFRM, 2000))
        qWarning("the main window was not exposed");
}

ProgramRun::~ProgramRun()
{
    // Steps still waiting for the main thread run now, while the windows exist.
    waitUntil([] { return vcl::TThread::RunningCount() == 0; }, 20000);
    QCoreApplication::processEvents();
    delete MainFRM;
    m_recording.reset();
    delete DM;
    waitUntil([] { return vcl::TThread::RunningCount() == 0; }, 5000);
    QDir::setCurrent(m_previousDir);
}

TProgramRecording *ProgramRun::record(const QString &path)
{
    TRecordingSettings settings;
    settings.path = path;
    settings.ownFolder = false;
    m_recording = std::make_unique<TProgramRecording>(DM, QStringLiteral("3.0.0.5"), settings);
    MainFRM->SetRecording(m_recording->Recorder(), m_recording->Readings());
    return m_recording.get();
}

bool ProgramRun::connect()
{
    ModalDriver login(&ModalDriver::pressEnter);
    MainFRM->BtnConnect->click();
    return DM->Connected && waitForLog();
}

bool ProgramRun::waitForLog(int timeoutMs)
{
    return waitUntil(
        [] {
            return MainFRM && DM
                && MainFRM->RzImageComboBox1->count() == DM->HistoryTable->RecordCount()
                && vcl::TThread::RunningCount() == 0;
        },
        timeoutMs);
}

QStringList ProgramRun::logLines() const
{
    QStringList lines;
    for (int i = 0; i < MainFRM->RzImageComboBox1->count(); ++i)
        lines.append(MainFRM->RzImageComboBox1->itemText(i));
    return lines;
}

QList<int> ProgramRun::logIcons() const
{
    QList<int> icons;
    for (int i = 0; i < MainFRM->RzImageComboBox1->count(); ++i)
        icons.append(MainFRM->RzImageComboBox1->ItemImageIndex(i));
    return icons;
}

void ProgramRun::close()
{
    MainFRM->close();
}

QString testScenario()
{
    return QStringLiteral(TARNWICK_TEST_SCENARIO);
}

SimFolder::SimFolder(const QStringList &extraSimArgs)
{
    QStringList args{QStringLiteral("--scenario"), testScenario()};
    args << extraSimArgs;
    sim = std::make_unique<testsupport::SimServer>(args);
}

QStringList SimFolder::processQueries() const
{
    QStringList queries;
    for (const QString &batch : sim->statements()) {
        if (batch.contains(QLatin1String("sysprocesses")))
            queries.append(batch);
    }
    return queries;
}

} // namespace mainwindow_test
