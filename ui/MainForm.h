#pragma once

#include "platform/db/Secret.h"
#include "platform/widgets/Form.h"

#include <QStringList>

#include <optional>

class QAction;
class QVBoxLayout;
class TBlockingViewFRA;
class TProcessListRecording;
class TProcessViewFRA;
class TServersViewFRA;
class TTimelineViewFRA;
struct TFleetServer;
class TRecorder;
class TRecordingPane;

namespace widgets {
class TImageList;
class TRzCheckBox;
class TRzClockStatus;
class TRzImageComboBox;
class TRzPageControl;
class TRzSpacer;
class TRzStatusBar;
class TRzStatusPane;
class TRzToolbar;
class TRzToolButton;
class TServerWaitBox;
} // namespace widgets

// The main window: toolbar, the page with the process view, the log box and the status bar.
class TMainFRM : public widgets::TForm
{
    Q_OBJECT
public:
    explicit TMainFRM(QWidget *parent = nullptr);
    ~TMainFRM() override;

    // Components, in declaration order.
    widgets::TRzToolbar *RzToolbar1 = nullptr;
    widgets::TImageList *BarList = nullptr;
    widgets::TRzToolButton *BtnRefresh = nullptr;
    widgets::TRzSpacer *RzSpacer1 = nullptr;
    widgets::TRzCheckBox *RzCheckBox2 = nullptr;
    widgets::TRzSpacer *RzSpacer2 = nullptr;
    widgets::TRzToolButton *BtnConnect = nullptr;
    widgets::TRzToolButton *BtnDisconect = nullptr;
    widgets::TRzSpacer *RzSpacer7 = nullptr;
    widgets::TRzToolButton *BtnExit = nullptr;
    widgets::TRzImageComboBox *RzImageComboBox1 = nullptr;
    widgets::TRzStatusBar *RzStatusBar1 = nullptr;
    widgets::TImageList *LogList = nullptr;
    widgets::TRzClockStatus *RzClockStatus1 = nullptr;
    widgets::TRzStatusPane *RzStatusPane1 = nullptr;
    widgets::TRzStatusPane *RollbackPane = nullptr;
    widgets::TRzPageControl *RzPageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QObject *ActionList = nullptr;
    QAction *RefreshAll = nullptr;
    QAction *DeleteProcess = nullptr;
    QAction *About = nullptr;
    TProcessViewFRA *ProcessViewFRA1 = nullptr;
    // The Blocking page, after the first.
    QWidget *TabSheet2 = nullptr;
    TBlockingViewFRA *BlockingViewFRA1 = nullptr;
    // The Timeline page, after Blocking: the recording.
    QWidget *TabSheet3 = nullptr;
    TTimelineViewFRA *TimelineViewFRA1 = nullptr;
    // The Servers page, the last.
    QWidget *TabSheet4 = nullptr;
    TServersViewFRA *ServersViewFRA1 = nullptr;
    // Between the version and the clock: whether the readings are recorded.
    TRecordingPane *RecordingPane = nullptr;

    // The recording that the window shows and whose readings it makes; its recorder starts once the
    // window has been drawn. Null for none.
    void SetRecording(TRecorder *recorder, TProcessListRecording *readings);

    void RefreshForm();
    void UpdateControls();
    void RequeryActivePage();

    // Handlers.
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender);
    void BtnConnectClick(QObject *Sender);
    void BtnDisconectClick(QObject *Sender);
    void BtnExitClick(QObject *Sender);
    void RzCheckBox2Click(QObject *Sender);
    void RefreshAllExecute(QObject *Sender);
    void AboutExecute(QObject *Sender);
    void ProcessViewFRA1BtnDeleteClick(QObject *Sender);
    void ProcessViewFRA1BtnLockClick(QObject *Sender);

    // Opens a server of the Servers page here: connects to it (the login dialog filled in for it, with
    // the password where one is known; after a question when the window is connected to another
    // server), then shows the Blocking page with its list read.
    void OpenWatchedServer(const TFleetServer &server, const std::optional<db::TSecret> &password);

    // The windowed controls of the active page, breadth first, the page itself first.
    QList<QWidget *> ActivePageControls() const;
    // The rollbacks of the program's kills under way, in their pane; hidden when there are none.
    void ShowRollbackStatus();
    // The text that the status pane shows for the server's version text.
    static QString VersionPaneText(const QString &versionText);
    // How the window waits for its connection's server: the box over it after half a second.
    widgets::TServerWaitBox *WaitBox() const { return m_waitBox; }

protected:
    void WndProc(TMessage &message) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void CreateControls();
    QWidget *CreateToolbar();
    QWidget *CreatePages();
    void CreateLogBoxAndStatusBar(QVBoxLayout *layout);
    void CreateActions();
    void ConnectEvents();
    // The version query, its text into the status pane.
    void ShowServerVersion();

    // Connect runs its own version query once the connection is open; any other opening of the
    // connection (a login asked for by F5 or by a title click) gets it from the refresh notification.
    bool m_connectClickRunning = false;
    bool m_wasConnected = false;
    TRecorder *m_recorder = nullptr;
    bool m_recorderStarted = false;
    widgets::TServerWaitBox *m_waitBox = nullptr;
};

// The application's main window, as the history display reaches it.
extern TMainFRM *MainFRM;
