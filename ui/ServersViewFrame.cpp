#include "ServersViewFrame.h"

#include "AddServerDialog.h"
#include "FocusChain.h"
#include "ServersTreeModel.h"
#include "data/DModule.h"
#include "data/Fleet.h"
#include "data/FleetImport.h"
#include "data/FleetSettings.h"
#include "platform/db/MSConnection.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"
#include "platform/widgets/ConfirmDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

const char kFoldedKey[] = "Fleet/FoldedGroups";
// How many skipped lines of a file the message lists before it counts the rest.
constexpr int kListedProblems = 20;

QSettings store()
{
    return QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick"));
}

QString problemsText(const QStringList &problems)
{
    QStringList shown = problems.mid(0, kListedProblems);
    if (problems.size() > kListedProblems)
        shown << QStringLiteral("… and %1 more.").arg(problems.size() - kListedProblems);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

TWatchSettings FleetWatchSettings()
{
    TWatchSettings settings;
    if (!DM || !DM->MainConnection)
        return settings;
    const db::TMSConnection &main = *DM->MainConnection;
    settings.Driver = main.Driver();
    settings.Encryption = main.Encryption();
    settings.CaFile = main.CaFile();
    settings.LoginTimeoutSeconds = main.LoginTimeout();
    settings.QueryTimeoutSeconds = main.QueryTimeout();
    return settings;
}

TServersViewFRA::TServersViewFRA(QWidget *parent, const QString &secretService)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ServersViewFRA"));
    m_fleet = new TFleet(FleetWatchSettings(), secretService, this);
    m_model = new TServersTreeModel(m_fleet, this);
    const QStringList folded = store().value(QLatin1String(kFoldedKey)).toStringList();
    m_folded = QSet<QString>(folded.begin(), folded.end());
    m_fleet->SetIntervalMs(LoadFleetSettings().IntervalSeconds * 1000);
    // The controls are made when the page is first shown (showEvent): the window's start makes none of
    // them, and the fleet is watched without them.
}

TServersViewFRA::~TServersViewFRA() = default;

void TServersViewFRA::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(CreateToolbar());

    KeepingLabel = new QLabel(this);
    KeepingLabel->setObjectName(QStringLiteral("KeepingLabel"));
    KeepingLabel->setTextFormat(Qt::PlainText);
    KeepingLabel->setWordWrap(true);
    layout->addWidget(KeepingLabel);
    NoticeLabel = new QLabel(this);
    NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
    NoticeLabel->setTextFormat(Qt::PlainText);
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setText(m_notice);
    NoticeLabel->setVisible(!m_notice.isEmpty());
    layout->addWidget(NoticeLabel);

    ServersTree = new QTreeView(this);
    ServersTree->setObjectName(QStringLiteral("ServersTree"));
    ServersTree->setModel(m_model);
    ServersTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ServersTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    ServersTree->setUniformRowHeights(true);
    ServersTree->setAllColumnsShowFocus(true);
    ServersTree->setExpandsOnDoubleClick(false);
    ServersTree->header()->setStretchLastSection(false);
    // Wide enough for a server's name, its state and the start of its version; the figures as narrow
    // as their titles, so that the waits are in sight in the window's first size.
    static const int widths[TServersTreeModel::colCount] = {125, 76, 150, 60, 50, 40, 74, 74, 56, 44};
    for (int column = 0; column < TServersTreeModel::colCount; ++column)
        ServersTree->setColumnWidth(column, widths[column]);
    ServersTree->installEventFilter(this);
    layout->addWidget(ServersTree, 1);

    ConnectEvents();
    JoinFocusChainWherePageStands(this);
    UpdateKeeping();
    UpdateControls();
    ApplyFolding();
}

// The buttons and the interval along the top.
QWidget *TServersViewFRA::CreateToolbar()
{
    Toolbar = new QWidget(this);
    Toolbar->setObjectName(QStringLiteral("ServersToolbar"));
    auto *bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    auto button = [this, bar](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), Toolbar);
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b);
        return b;
    };
    BtnAdd = button("BtnAdd", "Add server…");
    BtnAddFromFile = button("BtnAddFromFile", "Add from file…");
    BtnRemove = button("BtnRemove", "Remove");
    BtnPassword = button("BtnPassword", "Password…");
    BtnOpen = button("BtnOpen", "Open");
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Read every"), Toolbar));
    IntervalBox = new QSpinBox(Toolbar);
    IntervalBox->setObjectName(QStringLiteral("IntervalBox"));
    IntervalBox->setRange(kFleetMinIntervalSeconds, kFleetMaxIntervalSeconds);
    IntervalBox->setSuffix(QStringLiteral(" s"));
    IntervalBox->setValue(m_fleet->IntervalMs() / 1000);
    bar->addWidget(IntervalBox);
    bar->addStretch(1);
    return Toolbar;
}

// Every control's event to its handler, each through the application's error display.
void TServersViewFRA::ConnectEvents()
{
    using vcl::handler;
    connect(BtnAdd, &QPushButton::clicked, this, handler([this] { BtnAddClick(BtnAdd); }));
    connect(BtnAddFromFile, &QPushButton::clicked, this, handler([this] { BtnAddFromFileClick(BtnAddFromFile); }));
    connect(BtnRemove, &QPushButton::clicked, this, handler([this] { BtnRemoveClick(BtnRemove); }));
    connect(BtnPassword, &QPushButton::clicked, this, handler([this] { BtnPasswordClick(BtnPassword); }));
    connect(BtnOpen, &QPushButton::clicked, this, handler([this] { BtnOpenClick(BtnOpen); }));
    connect(IntervalBox, &QSpinBox::valueChanged, this, handler([this] { IntervalBoxChange(IntervalBox); }));
    connect(ServersTree, &QTreeView::doubleClicked, this, handler([this] { OpenCurrent(); }));
    connect(ServersTree, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        m_folded.insert(m_model->Group(index));
        SaveFolding();
    });
    connect(ServersTree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        m_folded.remove(m_model->Group(index));
        SaveFolding();
    });
    connect(m_model, &TServersTreeModel::Rebuilt, this, [this] { ApplyFolding(); });
    connect(m_fleet, &TFleet::PasswordKeepingChanged, this, [this] {
        UpdateKeeping();
        // The store's answer may come while the page is shown.
        QTimer::singleShot(0, this, handler([this] { AskForMissingPasswords(); }));
    });
    connect(m_fleet, &TFleet::EntriesChanged, this, [this] { UpdateControls(); });
    connect(ServersTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateControls(); });
}

void TServersViewFRA::StartWatching()
{
    if (std::exchange(m_started, true))
        return;
    const TFleetSettings settings = LoadFleetSettings();
    m_fleet->Start(settings.Servers);
    if (!settings.Problems.isEmpty()) {
        m_notice = QStringLiteral("Left out of the list of servers:\n") + problemsText(settings.Problems);
        if (NoticeLabel) {
            NoticeLabel->setText(m_notice);
            NoticeLabel->show();
        }
    }
}

void TServersViewFRA::UpdateKeeping()
{
    switch (m_fleet->PasswordKeeping()) {
    case TFleet::KeepingUnknown:
        KeepingLabel->clear();
        break;
    case TFleet::KeepingInStore:
        KeepingLabel->setText(QStringLiteral("Passwords are kept in the desktop's secret store."));
        break;
    case TFleet::KeepingInMemory:
        KeepingLabel->setText(QStringLiteral("Passwords are kept for this run only: %1. A server whose password is not "
                                             "known shows \u201Clogin failed\u201D until it is given (Password…).")
                                  .arg(m_fleet->KeepingReason()));
        break;
    }
    KeepingLabel->setVisible(!KeepingLabel->text().isEmpty());
}

void TServersViewFRA::UpdateControls()
{
    const bool any = !SelectedServers().empty();
    BtnRemove->setEnabled(any);
    BtnPassword->setEnabled(any);
    BtnOpen->setEnabled(m_model->ServerId(ServersTree->currentIndex()) != 0);
}

void TServersViewFRA::ApplyFolding()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const QString group = m_model->Group(index);
        if (!group.isEmpty() && !m_folded.contains(group))
            ServersTree->expand(index);
    }
}

void TServersViewFRA::SaveFolding()
{
    QStringList folded(m_folded.begin(), m_folded.end());
    folded.removeAll(QString());
    folded.sort();
    QSettings settings = store();
    settings.setValue(QLatin1String(kFoldedKey), folded);
}

QStringList TServersViewFRA::Groups() const
{
    QStringList groups;
    for (const TFleet::TEntry &entry : m_fleet->Entries()) {
        if (!entry.Server.Group.isEmpty() && !groups.contains(entry.Server.Group))
            groups << entry.Server.Group;
    }
    groups.sort(Qt::CaseInsensitive);
    return groups;
}

QString TServersViewFRA::AddProblem(const TFleetServer &server) const
{
    if (const QString problem = FleetServerProblem(server); !problem.isEmpty())
        return problem;
    const QString key = FleetServerKey(server.Name);
    for (const TFleet::TEntry &entry : m_fleet->Entries()) {
        if (FleetServerKey(entry.Server.Name) == key)
            return QStringLiteral("%1 is watched already.").arg(entry.Server.Name);
    }
    return QString();
}

std::vector<int> TServersViewFRA::SelectedServers() const
{
    std::vector<int> ids;
    if (!ServersTree)
        return ids;
    for (const QModelIndex &row : ServersTree->selectionModel()->selectedRows()) {
        for (int id : m_model->ServersOf(row)) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    }
    return ids;
}

void TServersViewFRA::BtnAddClick(QObject *)
{
    TAddServerDialog dialog(Groups(), [this](const TFleetServer &server) { return AddProblem(server); }, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString why;
    const int id = m_fleet->Add(dialog.Server(), dialog.Password(), &why);
    if (!id)
        throw vcl::Exception(why);
    SaveFleetServers(m_fleet->Servers());
    m_model->Refresh();
    if (ServersTree)
        ServersTree->setCurrentIndex(m_model->IndexOfServer(id));
}

void TServersViewFRA::BtnAddFromFileClick(QObject *)
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Add servers from a file"), QString(),
                                                      QStringLiteral("Lists of servers (*.txt);;All files (*)"));
    if (!path.isEmpty())
        AddServersFromFile(path);
}

void TServersViewFRA::AddServersFromFile(const QString &path)
{
    const QByteArray text = ReadServerListFile(path);
    QSet<QString> known;
    for (const TFleet::TEntry &entry : m_fleet->Entries())
        known.insert(FleetServerKey(entry.Server.Name));
    // How many names the file holds, for the dialog; what they share comes from it.
    const int names = static_cast<int>(ParseServerList(text, {QString(), TFleetAuth::Windows, {}, {}}, known).Servers.size());
    if (names == 0)
        throw vcl::Exception(QStringLiteral("The file %1 names no server that can be added.").arg(path));
    TAddServerDialog dialog(Groups(), {}, this, names);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TServerListImport import = ParseServerList(text, dialog.Server(), known);
    const std::optional<db::TSecret> password = dialog.Password();
    QStringList problems = import.Problems;
    for (const TFleetServer &server : import.Servers) {
        QString why;
        if (!m_fleet->Add(server, password, &why))
            problems << why;
    }
    SaveFleetServers(m_fleet->Servers());
    m_model->Refresh();
    if (!problems.isEmpty()) {
        throw vcl::Exception(QStringLiteral("%1 servers were added from %2; these lines were skipped:\n%3")
                                 .arg(import.Servers.size()).arg(path, problemsText(problems)));
    }
}

void TServersViewFRA::BtnRemoveClick(QObject *)
{
    const std::vector<int> ids = SelectedServers();
    if (ids.empty())
        return;
    const TFleet::TEntry *first = m_fleet->Entry(ids.front());
    const QString question = ids.size() == 1
        ? QStringLiteral("Stop watching %1?").arg(first->Server.Name)
        : QStringLiteral("Stop watching these %1 servers?").arg(ids.size());
    if (widgets::ConfirmDialog::Ask(question, this) != QMessageBox::Yes)
        return;
    for (int id : ids)
        m_fleet->Remove(id);
    SaveFleetServers(m_fleet->Servers());
}

void TServersViewFRA::BtnPasswordClick(QObject *)
{
    std::vector<int> ids;
    for (int id : SelectedServers()) {
        if (const TFleet::TEntry *e = m_fleet->Entry(id); e && e->Server.Auth == TFleetAuth::Sql)
            ids.push_back(id);
    }
    if (ids.empty())
        throw vcl::Exception(QStringLiteral("None of the servers selected logs in with SQL Server authentication."));
    const TFleet::TEntry *first = m_fleet->Entry(ids.front());
    const QString label = ids.size() == 1
        ? QStringLiteral("Password of %1 on %2:").arg(first->Server.Username, first->Server.Name)
        : QStringLiteral("Password for the %1 servers selected:").arg(ids.size());
    bool ok = false;
    QString typed = QInputDialog::getText(this, QStringLiteral("Password"), label, QLineEdit::Password, QString(), &ok);
    const db::TSecret password(typed);
    db::WipeText(typed);
    if (ok) {
        for (int id : ids)
            m_fleet->SetPassword(id, password);
    }
}

void TServersViewFRA::BtnOpenClick(QObject *)
{
    OpenCurrent();
}

void TServersViewFRA::IntervalBoxChange(QObject *)
{
    m_fleet->SetIntervalMs(IntervalBox->value() * 1000);
    SaveFleetInterval(IntervalBox->value());
}

void TServersViewFRA::OpenCurrent()
{
    if (!ServersTree)
        return;
    const QModelIndex current = ServersTree->currentIndex();
    const int id = m_model->ServerId(current);
    if (!id) {
        const QModelIndex group = current.sibling(current.row(), 0);
        if (group.isValid())
            ServersTree->setExpanded(group, !ServersTree->isExpanded(group));
        return;
    }
    const TFleet::TEntry *entry = m_fleet->Entry(id);
    if (entry && OnOpenServer)
        OnOpenServer(entry->Server, m_fleet->Password(id));
}

void TServersViewFRA::showEvent(QShowEvent *event)
{
    if (!ServersTree) {
        CreateControls();
        // Made while the page is being shown: shown and placed now, not a turn of the loop later, so
        // that the page is never drawn without them.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
        layout()->activate();
    }
    QFrame::showEvent(event);
    // Once the page is on the screen, not from inside its showing.
    QTimer::singleShot(0, this, vcl::handler([this] { AskForMissingPasswords(); }));
}

void TServersViewFRA::AskForMissingPasswords()
{
    if (m_askedForPasswords || !isVisible() || m_fleet->PasswordKeeping() != TFleet::KeepingInMemory)
        return;
    // The logins whose servers wait for a password, in the order of the list.
    QStringList logins;
    std::map<QString, std::vector<int>> servers;
    for (const TFleet::TEntry &e : m_fleet->Entries()) {
        if (e.Server.Auth != TFleetAuth::Sql || m_fleet->Password(e.Id))
            continue;
        if (!servers.count(e.Server.Username))
            logins << e.Server.Username;
        servers[e.Server.Username].push_back(e.Id);
    }
    if (logins.isEmpty())
        return;
    m_askedForPasswords = true;
    // Beyond a few logins the questions would be a chore: the rest are given with "Password…".
    constexpr int kAskedLogins = 10;
    for (const QString &login : logins.mid(0, kAskedLogins)) {
        const std::vector<int> &ids = servers[login];
        const QString label = QStringLiteral("No secret store keeps the passwords: %1.\nPassword of the login %2 for its %3 "
                                             "server(s), kept for this run only:")
                                  .arg(m_fleet->KeepingReason(), login).arg(ids.size());
        bool ok = false;
        QString typed = QInputDialog::getText(this, QStringLiteral("Passwords for this run"), label, QLineEdit::Password,
                                              QString(), &ok);
        const db::TSecret password(typed);
        db::WipeText(typed);
        if (ok) {
            for (int id : ids)
                m_fleet->SetPassword(id, password);
        }
        if (!ok)
            break;
    }
}

bool TServersViewFRA::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ServersTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            vcl::Application()->guard([this] { OpenCurrent(); });
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
