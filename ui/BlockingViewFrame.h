#pragma once

// The Blocking page: the process list's blocking chains as a tree, the selected process's last
// statement below it, kills of one process or of the heads of chains, and refresh at an interval.

#include "data/BlockingChains.h"
#include "data/BlockingData.h"
#include "data/RefreshPace.h"

#include <QFrame>
#include <QTime>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class TBlockingTree;
class TBlockingTreeModel;

namespace db {
class TResultSnapshot;
}

class TBlockingViewFRA : public QFrame
{
    Q_OBJECT
public:
    explicit TBlockingViewFRA(QWidget *parent = nullptr);
    ~TBlockingViewFRA() override;

    // Components.
    QWidget *Toolbar = nullptr;
    QPushButton *BtnKillProcess = nullptr;
    QPushButton *BtnKillHeads = nullptr;
    QComboBox *AutoRefreshBox = nullptr;
    QLabel *LastReadLabel = nullptr;
    QLabel *SummaryLabel = nullptr;
    QSplitter *Splitter = nullptr;
    TBlockingTree *BlockingTree = nullptr;
    QPlainTextEdit *DetailsMemo = nullptr;
    QTimer *AutoRefreshTimer = nullptr;
    QTimer *RollbackTimer = nullptr; // asks after the program's rollbacks under way (BlockingViewKills.cpp)

    TBlockingTreeModel *Model() const { return m_model; }

    // Enables the kills by the connection; a connection that opened or closed forgets what was read on the old one.
    void UpdateControls();

    // Handlers.
    void BtnKillProcessClick(QObject *Sender);
    void BtnKillHeadsClick(QObject *Sender);
    void AutoRefreshBoxChange(QObject *Sender);
    void AutoRefreshTimerTimer(QObject *Sender);
    void RollbackTimerTimer(QObject *Sender);

    // The intervals the page offers, in seconds; 0 is Off.
    static const QList<int> &AutoRefreshIntervals();
    int AutoRefreshSeconds() const;
    // The interval in effect: the chosen one, or longer while readings are slow.
    int EffectiveRefreshSeconds() const { return m_pace.Seconds(); }
    // While an auto-refresh reading runs, its interval in milliseconds; 0 for any other reading.
    int ReadingIntervalMs() const { return m_autoReading ? m_pace.Seconds() * 1000 : 0; }
    // Whether a refresh may start now: the page is shown, the window is not minimised, a connection
    // is open, and no reading, kill or modal dialog is running, nor a wait on the connection.
    bool AutoRefreshMayRun() const;
    // The questions the kills ask.
    QString KillConfirmationText(int node) const;
    // Asks the server for this program's own session once per connection.
    QString HeadsConfirmationText(const std::vector<int> &heads);
    // The selected node, -1 for none.
    int SelectedNode() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CreateControls();
    void ScheduleRebuild();
    void RebuildAfter(int ms);
    void Rebuild();
    void ShowDetails(int node);
    void SelectNode(int node);
    void SetAutoRefresh(int seconds, bool remember);
    // "Last read 14:03:07 in 120 ms" (when the list was read, not when the page was built), and the
    // interval in effect where readings stretched it.
    QString LastReadText() const;
    // The time of each new reading of the list, hidden or not.
    void NoteReading();
    // After an auto-refresh reading: the interval stretched or taken back by what it cost.
    void Pace();
    // BlockingViewKills.cpp
    std::vector<struct THeadChoice> HeadChoices(const std::vector<int> &heads);
    void CreateRollbackFollowing();
    // The progress of the program's rollbacks on their processes' nodes.
    void ShowKillNotes();

    TBlockingTreeModel *m_model = nullptr;
    TBlockingData m_data;
    QTimer *m_rebuildTimer = nullptr; // one build for all the signals of one reading, or a retry
    bool m_readsLeft = false;     // built during a wait on the connection: names and statement to come
    bool m_stale = true;          // a reading came while the page was hidden
    bool m_busy = false;          // one of the page's own readings or kills runs
    bool m_connected = false;
    bool m_memoFontSet = false;   // the statement pane's face, set when the page is first shown
    qint32 m_bufferSpid = 0;      // the process whose last statement the pane shows
    QString m_bufferText;
    TRefreshPace m_pace;
    bool m_autoReading = false;
    std::weak_ptr<const db::TResultSnapshot> m_readRows; // the reading m_readAt is the time of
    QTime m_readAt;
};
