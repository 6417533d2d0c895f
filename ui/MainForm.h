#pragma once

#include "platform/vcl/Form.h"

class QCheckBox;
class QLabel;
class QTabWidget;
class QToolBar;
class QToolButton;
class QAction;
class TProcessViewFRA;

namespace widgets {
class TRzImageComboBox;
}

// The main window: toolbar, the page with the process view, the log box and the status bar.
class TMainFRM : public vcl::TForm
{
    Q_OBJECT
public:
    explicit TMainFRM(QWidget *parent = nullptr);
    ~TMainFRM() override;

    // Components, in declaration order.
    QToolBar *RzToolbar1 = nullptr;
    QToolButton *BtnRefresh = nullptr;
    QCheckBox *RzCheckBox2 = nullptr;
    QToolButton *BtnConnect = nullptr;
    QToolButton *BtnDisconect = nullptr;
    QToolButton *BtnExit = nullptr;
    widgets::TRzImageComboBox *RzImageComboBox1 = nullptr;
    QWidget *RzStatusBar1 = nullptr;
    QLabel *RzClockStatus1 = nullptr;
    QLabel *RzStatusPane1 = nullptr;
    QTabWidget *RzPageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QAction *RefreshAll = nullptr;
    QAction *DeleteProcess = nullptr;
    QAction *About = nullptr;
    TProcessViewFRA *ProcessViewFRA1 = nullptr;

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

protected:
    void WndProc(TMessage &message) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateControls();
};

// The application's main window, as the history display reaches it.
extern TMainFRM *MainFRM;
