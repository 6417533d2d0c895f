#include "MainForm.h"

#include "LogBoxThread.h"
#include "ProcessViewFrame.h"
#include "app/MessageUnit.h"
#include "data/DModule.h"
#include "platform/vcl/Application.h"
#include "platform/widgets/ImageComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TMainFRM *MainFRM = nullptr;

TMainFRM::TMainFRM(QWidget *parent)
    : vcl::TForm(parent)
{
    setObjectName(QStringLiteral("MainFRM"));
    setWindowTitle(QStringLiteral("MS Tarnwick"));
    setGeometry(182, 140, 746, 459);
    CreateControls();
    vcl::Application()->guard([this] { FormCreate(this); });
}

TMainFRM::~TMainFRM()
{
    if (MainFRM == this)
        MainFRM = nullptr;
}

void TMainFRM::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RzToolbar1 = new QToolBar(this);
    RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
    auto addButton = [this](const char *name, const char *hint) {
        auto *button = new QToolButton(RzToolbar1);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(QLatin1String(hint));
        RzToolbar1->addWidget(button);
        return button;
    };
    BtnRefresh = addButton("BtnRefresh", "Refresh");
    RzToolbar1->addSeparator();
    RzCheckBox2 = new QCheckBox(QStringLiteral("Windows authentication"), RzToolbar1);
    RzCheckBox2->setObjectName(QStringLiteral("RzCheckBox2"));
    RzCheckBox2->setToolTip(QStringLiteral("Windows authentication"));
    RzToolbar1->addWidget(RzCheckBox2);
    RzToolbar1->addSeparator();
    BtnConnect = addButton("BtnConnect", "Connect");
    BtnDisconect = addButton("BtnDisconect", "Disconnect");
    RzToolbar1->addSeparator();
    BtnExit = addButton("BtnExit", "Exit");
    layout->addWidget(RzToolbar1);

    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *pageLayout = new QVBoxLayout(TabSheet1);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    ProcessViewFRA1 = new TProcessViewFRA(TabSheet1);
    pageLayout->addWidget(ProcessViewFRA1);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Server Process"));
    layout->addWidget(RzPageControl1, 1);

    RzImageComboBox1 = new widgets::TRzImageComboBox(this);
    RzImageComboBox1->setObjectName(QStringLiteral("RzImageComboBox1"));
    layout->addWidget(RzImageComboBox1);

    RzStatusBar1 = new QWidget(this);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    auto *statusLayout = new QHBoxLayout(RzStatusBar1);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    RzStatusPane1 = new QLabel(RzStatusBar1);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RzClockStatus1 = new QLabel(RzStatusBar1);
    RzClockStatus1->setObjectName(QStringLiteral("RzClockStatus1"));
    RzClockStatus1->setFixedWidth(150);
    statusLayout->addWidget(RzStatusPane1, 1);
    statusLayout->addWidget(RzClockStatus1);
    layout->addWidget(RzStatusBar1);

    RefreshAll = new QAction(QStringLiteral("RefreshAll"), this);
    RefreshAll->setObjectName(QStringLiteral("RefreshAll"));
    RefreshAll->setShortcut(Qt::Key_F5);
    RefreshAll->setShortcutContext(Qt::WindowShortcut);
    addAction(RefreshAll);
    DeleteProcess = new QAction(QStringLiteral("DeleteProcess"), this);
    DeleteProcess->setObjectName(QStringLiteral("DeleteProcess"));
    About = new QAction(QStringLiteral("About"), this);
    About->setObjectName(QStringLiteral("About"));
    About->setShortcut(Qt::Key_F1);
    About->setShortcutContext(Qt::WindowShortcut);
    addAction(About);

    using vcl::handler;
    connect(BtnRefresh, &QToolButton::clicked, RefreshAll, &QAction::trigger);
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
    setWindowTitle(windowTitle() + QLatin1Char(' ') + QStringLiteral("3.0.0.5"));
    DM->MainWindow = Handle();
    UpdateControls();
}

void TMainFRM::FormClose(QObject *)
{
}

void TMainFRM::closeEvent(QCloseEvent *event)
{
    vcl::Application()->guard([this] { FormClose(this); });
    event->accept();
    QCoreApplication::quit();
}

void TMainFRM::WndProc(TMessage &message)
{
    vcl::TForm::WndProc(message);
    if (message.Msg == MessageUnit::MSG_HISTORY_CHANGE())
        vcl::TThread::Create<TLogThread>(false);
    if (message.Msg == MessageUnit::MSG_REFRESH_FORM())
        RefreshForm();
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
    ProcessViewFRA1->UpdateControls();
}

void TMainFRM::RequeryActivePage()
{
}

void TMainFRM::BtnConnectClick(QObject *)
{
    DM->Connect();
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
}

void TMainFRM::ProcessViewFRA1BtnDeleteClick(QObject *Sender)
{
    ProcessViewFRA1->BtnDeleteClick(Sender);
}

void TMainFRM::ProcessViewFRA1BtnLockClick(QObject *Sender)
{
    ProcessViewFRA1->BtnLockClick(Sender);
}
