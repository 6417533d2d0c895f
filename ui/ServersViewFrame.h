#pragma once

// The Servers page: every server the user watches, each read on a connection of its own every few
// seconds, the one on fire on top. Servers are added (one at a time, or from a file of names) and
// removed here; Enter or a double click opens a server in the main window. Nothing is killed from here.

#include "data/FleetServer.h"
#include "platform/db/Secret.h"

#include <QFrame>
#include <QSet>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;
class QTreeView;
class TFleet;
class TServersTreeModel;
struct TWatchSettings;

class TServersViewFRA : public QFrame
{
    Q_OBJECT
public:
    // secretService: the name the passwords are kept under in the desktop's secret store.
    explicit TServersViewFRA(QWidget *parent = nullptr, const QString &secretService = QStringLiteral("Tarnwick"));
    ~TServersViewFRA() override;

    // Components, made when the page is first shown (null until then).
    QWidget *Toolbar = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnAddFromFile = nullptr;
    QPushButton *BtnRemove = nullptr;
    QPushButton *BtnPassword = nullptr;
    QPushButton *BtnOpen = nullptr;
    QSpinBox *IntervalBox = nullptr;
    QLabel *KeepingLabel = nullptr;
    QLabel *NoticeLabel = nullptr;
    QTreeView *ServersTree = nullptr;

    TFleet *Fleet() const { return m_fleet; }
    TServersTreeModel *Model() const { return m_model; }

    // Starts watching the servers kept in the settings; once, after the window is up.
    void StartWatching();

    // What opens a server in the main window (the server, its password where one is known).
    std::function<void(const TFleetServer &server, const std::optional<db::TSecret> &password)> OnOpenServer;

    // Handlers.
    void BtnAddClick(QObject *Sender);
    void BtnAddFromFileClick(QObject *Sender);
    void BtnRemoveClick(QObject *Sender);
    void BtnPasswordClick(QObject *Sender);
    void BtnOpenClick(QObject *Sender);
    void IntervalBoxChange(QObject *Sender);

    // The steps behind the buttons, without their file dialog: adds the servers named in the file,
    // each with what the dialog asks for them, and says which lines were skipped.
    void AddServersFromFile(const QString &path);
    // Opens the server of the current row in the main window; a group's row is folded or unfolded.
    void OpenCurrent();
    // The servers of the selected rows (a group's row stands for its servers).
    std::vector<int> SelectedServers() const;
    // Where no secret store keeps the passwords: asks once a run, when the page is shown, for the
    // password of each login whose servers have none yet (one question a login, for all its servers).
    void AskForMissingPasswords();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateControls();
    QWidget *CreateToolbar();
    void ConnectEvents();
    void UpdateKeeping();
    void UpdateControls();
    void ApplyFolding();
    void SaveFolding();
    QStringList Groups() const;
    QString AddProblem(const TFleetServer &server) const;

    TFleet *m_fleet = nullptr;
    TServersTreeModel *m_model = nullptr;
    QSet<QString> m_folded;
    // What the list of servers in the settings left out, shown above the list.
    QString m_notice;
    bool m_started = false;
    bool m_askedForPasswords = false;
};

// What the fleet's connections take from the main window's: the driver, TLS and the time-outs.
TWatchSettings FleetWatchSettings();
