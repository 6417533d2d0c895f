#include "MainForm.h"

#include "BlockingViewFrame.h"
#include "FormFont.h"
#include "ImageLists.h"
#include "LogBoxThread.h"
#include "ProcessViewFrame.h"
#include "RecordingPane.h"
#include "ServersViewFrame.h"
#include "TimelineViewFrame.h"
#include "about.h"
#include "app/DataUnit.h"
#include "app/MessageUnit.h"
#include "data/DModule.h"
#include "data/recording/ProcessListRecording.h"
#include "data/recording/Recorder.h"
#include "data/FleetServer.h"
#include "data/KillFollowUp.h"
#include "platform/db/DataSet.h"
#include "platform/db/MSConnection.h"
#include "platform/grid/DBGridEh.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/TrimBlanks.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ConfirmDialog.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/ImageList.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/ServerWaitBox.h"
#include "platform/widgets/Spacer.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/Toolbar.h"
#include "platform/widgets/ToolButton.h"
#include "platform/widgets/WindowedControl.h"


#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

TMainFRM *MainFRM = nullptr;

namespace {

// The grid's column layout, kept from one run to the next in the working directory.
const QString kColumnLayoutFile = QStringLiteral("ColReg.dat");

} // namespace

TMainFRM::TMainFRM(QWidget *parent)
    : widgets::TForm(parent)
{
    setObjectName(QStringLiteral("MainFRM"));
    setWindowTitle(QStringLiteral("MS Tarnwick"));
    setFont(FormFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Placed where designed: the outer frame at 182,140, 746 by 459 pixels.
    SetBounds(182, 140, 746, 459);
    CreateControls();
    // The window keeps repainting while its handlers wait for the server, and offers to give up.
    m_waitBox = new widgets::TServerWaitBox(this);
    if (DM && DM->MainConnection)
        DM->MainConnection->SetWaitHook(m_waitBox);
    vcl::Application()->guard([this] { FormCreate(this); });
    // The servers of the Servers page are watched from the first turn of the loop on: the window is
    // up first, and no password is asked of the secret store before it.
    QTimer::singleShot(0, ServersViewFRA1, [this] { vcl::Application()->guard([this] { ServersViewFRA1->StartWatching(); }); });
}

TMainFRM::~TMainFRM()
{
    if (DM && DM->MainConnection && DM->MainConnection->WaitHook() == m_waitBox)
        DM->MainConnection->SetWaitHook(nullptr);
    if (MainFRM == this)
        MainFRM = nullptr;
}

void TMainFRM::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateToolbar());
    layout->addWidget(CreatePages(), 1);
    CreateLogBoxAndStatusBar(layout);
    CreateActions();
    ConnectEvents();
}

// The tool bar along the top: Refresh, Windows authentication, Connect, Disconnect, Exit.
QWidget *TMainFRM::CreateToolbar()
{
    using widgets::TRzSpacer;
    using widgets::TRzToolButton;

    RzToolbar1 = new widgets::TRzToolbar(Qt::Horizontal, 29, this);
    RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
    BarList = ImageLists::CreateBarList(this);

    auto addButton = [this](const char *name, const char *hint, int image, int disabledImage) {
        auto *button = new TRzToolButton(RzToolbar1);
        button->setObjectName(QLatin1String(name));
        button->SetHint(QLatin1String(hint));
        button->SetImages(BarList);
        button->SetImageIndex(image);
        button->SetDisabledIndex(disabledImage);
        RzToolbar1->addWidget(button);
        return button;
    };
    auto addSpacer = [this](const char *name) {
        auto *spacer = new TRzSpacer(Qt::Horizontal, RzToolbar1);
        spacer->setObjectName(QLatin1String(name));
        RzToolbar1->addWidget(spacer);
        return spacer;
    };

    BtnRefresh = addButton("BtnRefresh", "Refresh", 0, 1);
    RzSpacer1 = addSpacer("RzSpacer1");
    RzCheckBox2 = new widgets::TRzCheckBox(QStringLiteral("Windows authentication"), RzToolbar1);
    RzCheckBox2->setObjectName(QStringLiteral("RzCheckBox2"));
    RzCheckBox2->SetHint(QStringLiteral("Windows authentication"));
    RzCheckBox2->setFixedSize(134, 17);
    RzCheckBox2->setChecked(false);
    RzCheckBox2->SetHotTrack(true);
    RzCheckBox2->SetFrameColor(widgets::ColorFromValue(8409372));
    RzCheckBox2->SetHighlightColor(widgets::ColorFromValue(2203937));
    RzCheckBox2->SetHotTrackColor(widgets::ColorFromValue(3983359));
    RzToolbar1->addWidget(RzCheckBox2);
    RzSpacer2 = addSpacer("RzSpacer2");
    BtnConnect = addButton("BtnConnect", "Connect", 2, 3);
    BtnDisconect = addButton("BtnDisconect", "Disconnect", 4, 5);
    RzSpacer7 = addSpacer("RzSpacer7");
    BtnExit = addButton("BtnExit", "Exit", 6, 7);
    return RzToolbar1;
}

// The two pages: "Server Process" with the grid (shown at start) and "Blocking".
QWidget *TMainFRM::CreatePages()
{
    RzPageControl1 = new widgets::TRzPageControl(this, 19);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *pageLayout = new QVBoxLayout(TabSheet1);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    ProcessViewFRA1 = new TProcessViewFRA(TabSheet1);
    ProcessViewFRA1->setObjectName(QStringLiteral("ProcessViewFRA1"));
    // On this window the frame's buttons have their disabled pictures.
    ProcessViewFRA1->BtnDelete->SetDisabledIndex(1);
    ProcessViewFRA1->BtnLock->SetDisabledIndex(3);
    pageLayout->addWidget(ProcessViewFRA1);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Server Process"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *blockingLayout = new QVBoxLayout(TabSheet2);
    blockingLayout->setContentsMargins(0, 0, 0, 0);
    BlockingViewFRA1 = new TBlockingViewFRA(TabSheet2);
    BlockingViewFRA1->setObjectName(QStringLiteral("BlockingViewFRA1"));
    blockingLayout->addWidget(BlockingViewFRA1);
    RzPageControl1->addTab(TabSheet2, QStringLiteral("Blocking"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto *timelineLayout = new QVBoxLayout(TabSheet3);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    TimelineViewFRA1 = new TTimelineViewFRA(TabSheet3);
    TimelineViewFRA1->setObjectName(QStringLiteral("TimelineViewFRA1"));
    timelineLayout->addWidget(TimelineViewFRA1);
    RzPageControl1->addTab(TabSheet3, QStringLiteral("Timeline"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    auto *serversLayout = new QVBoxLayout(TabSheet4);
    serversLayout->setContentsMargins(0, 0, 0, 0);
    ServersViewFRA1 = new TServersViewFRA(TabSheet4);
    ServersViewFRA1->setObjectName(QStringLiteral("ServersViewFRA1"));
    ServersViewFRA1->OnOpenServer = [this](const TFleetServer &server, const std::optional<db::TSecret> &password) {
        OpenWatchedServer(server, password);
    };
    serversLayout->addWidget(ServersViewFRA1);
    RzPageControl1->addTab(TabSheet4, QStringLiteral("Servers"));
    RzPageControl1->setCurrentWidget(TabSheet1);
    return RzPageControl1;
}

// Along the bottom: the log box with the history's pictures, then the status bar (server version, clock).
void TMainFRM::CreateLogBoxAndStatusBar(QVBoxLayout *layout)
{
    RzImageComboBox1 = new widgets::TRzImageComboBox(this);
    RzImageComboBox1->setObjectName(QStringLiteral("RzImageComboBox1"));
    RzImageComboBox1->setFixedHeight(23);
    RzImageComboBox1->SetItemHeight(17);
    layout->addWidget(RzImageComboBox1);

    RzStatusBar1 = new widgets::TRzStatusBar(this, 19);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    LogList = ImageLists::CreateLogList(this);
    RzImageComboBox1->SetImages(LogList);
    RzClockStatus1 = new widgets::TRzClockStatus(RzStatusBar1);
    RzClockStatus1->setObjectName(QStringLiteral("RzClockStatus1"));
    RzStatusPane1 = new widgets::TRzStatusPane(RzStatusBar1);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RecordingPane = new TRecordingPane(RzStatusBar1);
    RzStatusBar1->AddPane(RzStatusPane1);
    // The rollbacks of the program's kills, while one is under way.
    RollbackPane = new widgets::TRzStatusPane(RzStatusBar1);
    RollbackPane->setObjectName(QStringLiteral("RollbackPane"));
    RzStatusBar1->AddPane(RollbackPane, 380);
    RollbackPane->hide();
    if (DM && DM->KillFollowUp)
        connect(DM->KillFollowUp, &TKillFollowUp::Changed, this, [this] { ShowRollbackStatus(); });
    RzStatusBar1->AddPane(RecordingPane, 190);
    RzStatusBar1->AddPane(RzClockStatus1, 150);
    layout->addWidget(RzStatusBar1);
}

// The window's actions (F5, Del, F1). Shortcuts of actions added to the window work wherever the focus
// is inside it.
void TMainFRM::CreateActions()
{
    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    RefreshAll = new QAction(QStringLiteral("RefreshAll"), ActionList);
    RefreshAll->setObjectName(QStringLiteral("RefreshAll"));
    RefreshAll->setShortcut(QKeySequence(Qt::Key_F5));
    RefreshAll->setShortcutContext(Qt::WindowShortcut);
    addAction(RefreshAll);
    // DeleteProcess has no handler, so it stays disabled and nothing takes its key: Del goes on to
    // the focused control.
    DeleteProcess = new QAction(QStringLiteral("DeleteProcess"), ActionList);
    DeleteProcess->setObjectName(QStringLiteral("DeleteProcess"));
    DeleteProcess->setShortcut(QKeySequence(Qt::Key_Delete));
    DeleteProcess->setEnabled(false);
    About = new QAction(QStringLiteral("About"), ActionList);
    About->setObjectName(QStringLiteral("About"));
    About->setShortcut(QKeySequence(Qt::Key_F1));
    About->setShortcutContext(Qt::WindowShortcut);
    addAction(About);
}

// Every control's event to its handler, each through the application's error display.
void TMainFRM::ConnectEvents()
{
    using vcl::handler;
    connect(BtnRefresh, &QToolButton::clicked, RefreshAll, [this] { RefreshAll->trigger(); });
    connect(RefreshAll, &QAction::triggered, this, handler([this] { RefreshAllExecute(RefreshAll); }));
    connect(About, &QAction::triggered, this, handler([this] { AboutExecute(About); }));
    connect(BtnConnect, &QToolButton::clicked, this, handler([this] { BtnConnectClick(BtnConnect); }));
    connect(BtnDisconect, &QToolButton::clicked, this, handler([this] { BtnDisconectClick(BtnDisconect); }));
    connect(BtnExit, &QToolButton::clicked, this, handler([this] { BtnExitClick(BtnExit); }));
    connect(RzCheckBox2, &QCheckBox::clicked, this, handler([this] { RzCheckBox2Click(RzCheckBox2); }));
    connect(ProcessViewFRA1->BtnDelete, &QToolButton::clicked, this,
            handler([this] { ProcessViewFRA1BtnDeleteClick(ProcessViewFRA1->BtnDelete); }));
    connect(ProcessViewFRA1->BtnLock, &QToolButton::clicked, this,
            handler([this] { ProcessViewFRA1BtnLockClick(ProcessViewFRA1->BtnLock); }));
}

void TMainFRM::FormCreate(QObject *)
{
    // A layout file that cannot be read costs the user the saved layout, not the window: the grid keeps
    // its design-time columns and the reason goes to the history once the window can show it.
    QString layoutError;
    if (QFile::exists(kColumnLayoutFile)) {
        try {
            ProcessViewFRA1->RestoreColumnLayout(kColumnLayoutFile);
        } catch (const vcl::Exception &e) {
            layoutError = e.Message();
        }
    }

    setWindowTitle(windowTitle() + QLatin1Char(' ') + GetFileVersion(QCoreApplication::applicationFilePath()));

    DM->MainWindow = Handle();

    if (!layoutError.isEmpty()) {
        DM->AddHistory(hmProgramEvent,
                       QStringLiteral("The column layout was not restored from %1: %2").arg(kColumnLayoutFile, layoutError),
                       DM->UserName, DM->ServerName, QString());
    }

    UpdateControls();
}

void TMainFRM::FormClose(QObject *)
{
    ProcessViewFRA1->SaveColumnLayout(kColumnLayoutFile);
}

void TMainFRM::closeEvent(QCloseEvent *event)
{
    // A layout that cannot be written is reported once; the window closes all the same.
    vcl::Application()->guard([this] { FormClose(this); });
    event->accept();
    // Closing the main window ends the program.
    QCoreApplication::quit();
}

void TMainFRM::SetRecording(TRecorder *recorder, TProcessListRecording *readings)
{
    m_recorder = recorder;
    RecordingPane->SetRecorder(recorder);
    TimelineViewFRA1->SetRecording(recorder, readings);
    if (readings)
        readings->SetIntervalSource([this] { return BlockingViewFRA1->ReadingIntervalMs(); });
    // Started at the next paint: at once where the window is already drawn.
    update();
}

void TMainFRM::paintEvent(QPaintEvent *event)
{
    widgets::TForm::paintEvent(event);
    // The recording's library and file are opened once the window is on the screen, not before.
    if (m_recorder && !m_recorderStarted) {
        m_recorderStarted = true;
        QTimer::singleShot(0, this, [this] {
            if (m_recorder)
                m_recorder->Start();
        });
    }
}

void TMainFRM::WndProc(TMessage &message)
{
    widgets::TForm::WndProc(message);
    // A registration that failed left its number 0, which names no notification.
    const UINT history = MessageUnit::MSG_HISTORY_CHANGE();
    const UINT refresh = MessageUnit::MSG_REFRESH_FORM();
    if (history != 0 && message.Msg == history)
        vcl::TThread::Create<TLogThread>(false);
    if (refresh != 0 && message.Msg == refresh) {
        // The notification after an open is the one that finds Connected newly set.
        const bool opened = DM->Connected && !m_wasConnected;
        m_wasConnected = DM->Connected;
        RefreshForm();
        if (opened && !m_connectClickRunning)
            ShowServerVersion();
    }
}

void TMainFRM::RefreshForm()
{
    UpdateControls();
    RequeryActivePage();
}

void TMainFRM::UpdateControls()
{
    const bool connected = DM->Connected;
    BtnRefresh->setEnabled(connected);
    RzCheckBox2->setEnabled(!connected);
    BtnConnect->setEnabled(!connected);
    BtnDisconect->setEnabled(connected);
    // Whether the link is encrypted, where the server's version is shown.
    RzStatusPane1->setToolTip(DM->EncryptionText());
    ProcessViewFRA1->UpdateControls();
    BlockingViewFRA1->UpdateControls();
}

QList<QWidget *> TMainFRM::ActivePageControls() const
{
    QList<QWidget *> controls;
    QWidget *page = RzPageControl1->ActivePage();
    if (!page)
        return controls;
    controls.append(page);
    qsizetype passBegin = 0;
    while (passBegin < controls.size()) {
        const qsizetype passEnd = controls.size();
        for (qsizetype i = passBegin; i < passEnd; ++i) {
            for (QObject *child : controls.at(i)->children()) {
                if (widgets::IsWindowedControl(child))
                    controls.append(static_cast<QWidget *>(child));
            }
        }
        passBegin = passEnd;
    }
    return controls;
}

void TMainFRM::RequeryActivePage()
{
    QString names;
    for (QWidget *control : ActivePageControls()) {
        const QVariant property = control->property("DataSource");
        if (!property.isValid())
            continue;
        auto *source = qobject_cast<db::TDataSource *>(property.value<QObject *>());
        if (!source || !source->DataSet())
            continue;
        const QString name = source->DataSet()->objectName();
        // Whole names only: "Query" is not already there because "ProcessQuery;" is.
        if (!(QLatin1Char(';') + names).contains(QLatin1Char(';') + name + QLatin1Char(';')))
            names += name + QLatin1Char(';');
    }

    qsizetype end;
    while ((end = names.indexOf(QLatin1Char(';'))) >= 0) {
        const QString name = names.left(end);
        if (auto *dataSet = qobject_cast<db::TDataSet *>(vcl::FindComponent(DM, name)))
            DM->RequeryQuery(dataSet);
        names.remove(0, end + 1);
    }
}

QString TMainFRM::VersionPaneText(const QString &versionText)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = vcl::TrimBlanks(versionText).split(lineBreak);
    QString text = lines.at(0);
    // Servers whose version text is shorter than four lines show their first line alone.
    if (lines.size() > 3)
        text += QLatin1Char(' ') + lines.at(3).mid(1);
    return text;
}

void TMainFRM::ShowServerVersion()
{
    QVariant version;
    DM->ExecScalar(QStringLiteral("select @@version"), version);
    RzStatusPane1->SetCaption(VersionPaneText(version.isNull() ? QString() : version.toString()));
}

void TMainFRM::BtnConnectClick(QObject *)
{
    {
        struct Running
        {
            bool &flag;
            explicit Running(bool &f) : flag(f) { flag = true; }
            ~Running() { flag = false; }
        } running(m_connectClickRunning);
        DM->Connect();
    }
    if (!DM->Connected)
        return;
    ShowServerVersion();
}

void TMainFRM::OpenWatchedServer(const TFleetServer &server, const std::optional<db::TSecret> &password)
{
    const bool windows = server.Auth == TFleetAuth::Windows;
    if (DM->Connected) {
        // The same server through the same login is open already: it is only shown.
        const bool same = FleetServerKey(DM->ServerName) == FleetServerKey(server.Name) && DM->WindowsAuth == windows
            && (windows || DM->UserName == server.Username);
        if (!same) {
            const QString question = QStringLiteral("The window is connected to %1. Disconnect from it and connect to %2?")
                                         .arg(DM->ServerName, server.Name);
            if (widgets::ConfirmDialog::Ask(question, this) != QMessageBox::Yes)
                return;
            DM->Disconnect();
        }
    }
    if (!DM->Connected) {
        RzCheckBox2->setChecked(windows);
        DM->OfferLogin(server.Name, windows, server.Username, password.value_or(db::TSecret()));
        BtnConnectClick(BtnConnect);
        if (!DM->Connected)
            return;
    }
    RzPageControl1->setCurrentWidget(TabSheet2);
    RefreshForm();
}

void TMainFRM::BtnDisconectClick(QObject *)
{
    DM->Disconnect();
}

void TMainFRM::BtnExitClick(QObject *)
{
    close();
}

void TMainFRM::RzCheckBox2Click(QObject *)
{
    DM->WindowsAuth = RzCheckBox2->isChecked();
}

void TMainFRM::RefreshAllExecute(QObject *)
{
    RefreshForm();
}

void TMainFRM::AboutExecute(QObject *)
{
    std::unique_ptr<TAboutBox> box(new TAboutBox(this));
    box->exec();
}

void TMainFRM::ProcessViewFRA1BtnDeleteClick(QObject *Sender)
{
    ProcessViewFRA1->BtnDeleteClick(Sender);
}

void TMainFRM::ProcessViewFRA1BtnLockClick(QObject *Sender)
{
    ProcessViewFRA1->BtnLockClick(Sender);
}

void TMainFRM::ShowRollbackStatus()
{
    const QString text = DM && DM->KillFollowUp ? DM->KillFollowUp->StatusText() : QString();
    RollbackPane->SetCaption(text);
    RollbackPane->setToolTip(text);
    RollbackPane->setVisible(!text.isEmpty());
}
