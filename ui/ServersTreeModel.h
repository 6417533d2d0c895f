#pragma once

// The Servers page's tree: the watched servers under their groups (servers in no group at the top),
// the most urgent first: blocking servers by the wait they cause, then those the page cannot read,
// then the quiet ones. Each row shows its server's state in its colour and the figures of its last
// reading; a group's row shows its servers' figures together.

#include <QAbstractItemModel>
#include <QColor>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

class TFleet;
enum class TFleetState;

class TServersTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TColumn { colServer, colState, colVersion, colProcesses, colBlocked, colHeads, colLongestWait, colSummedWait,
                   colLastRead, colTook, colCount };

    explicit TServersTreeModel(TFleet *fleet, QObject *parent = nullptr);
    ~TServersTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The server a row shows (0 for a group's row), and the group a row shows (empty for a server's).
    int ServerId(const QModelIndex &index) const;
    QString Group(const QModelIndex &index) const;
    // The row of a server or of a group, invalid when there is none.
    QModelIndex IndexOfServer(int id, int column = 0) const;
    QModelIndex IndexOfGroup(const QString &group) const;
    // The servers of a row: the server itself, or every server of a group.
    std::vector<int> ServersOf(const QModelIndex &index) const;

    // The colour of a state's rows; invalid for none.
    static QColor StateColor(TFleetState state);

    // Takes what changed in the fleet now, instead of at the next turn of the event loop.
    void Refresh();
    // Looks for servers whose login or reading has kept the page waiting longer than kOverdueMs (the
    // model does so every second by itself): their rows say "reading" until the server answers.
    void LookForOverdueReadings();
    static constexpr qint64 kOverdueMs = 2000;

signals:
    // The tree was built anew (servers added or removed): the view's folded groups must be set again.
    void Rebuilt();

private:
    struct Node;
    void Schedule(bool rebuild);
    void Rebuild();
    void Reorder();
    void Order(std::vector<Node *> &nodes) const;
    const Node *NodeOf(const QModelIndex &index) const;
    QVariant ServerData(const Node &node, int column, int role) const;
    QVariant GroupData(const Node &node, int column, int role) const;

    TFleet *m_fleet;
    std::map<int, std::unique_ptr<Node>> m_servers;       // by id
    std::map<QString, std::unique_ptr<Node>> m_groups;     // by name
    std::vector<Node *> m_top;
    static constexpr int kReorderMs = 100;
    bool m_scheduled = false;
    bool m_rebuildScheduled = false;
    bool m_rebuild = false;
    QSet<int> m_overdue; // servers whose login or reading is overdue
};
