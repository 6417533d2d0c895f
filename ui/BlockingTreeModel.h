#pragma once

// The blocking chains of one reading as a tree for a view. It holds the forest and the rows it was
// built from; the view asks only for what it paints, so a reading of any size costs the view the
// same first paint.

#include "data/BlockingChains.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QIcon>

#include <unordered_map>

class TBlockingTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColSpid, ColNote, ColWaiters, ColSummedWait, ColOldestWait, ColLogin, ColHost, ColProgram,
                  ColDatabase, ColWaitType, ColWaitTime, ColWaitResource, ColOpenTran, ColLastBatch, ColumnCount };

    // The levels the tree indents; below the last, a chain goes on as one list (see PlaceShownNodes).
    static constexpr int kShownLevels = 16;

    explicit TBlockingTreeModel(QObject *parent = nullptr);

    // A new reading: rows, the chains built from them, and the wait resources as the page describes them.
    void SetReading(std::vector<TChainRow> rows, TBlockingChains chains, QHash<QString, QString> waitResources);
    void Clear();

    const TBlockingChains &Chains() const { return m_chains; }
    const std::vector<TChainRow> &Rows() const { return m_rows; }
    // The node of an index, -1 for none; the index of a node.
    int NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOfNode(int node, int column = 0) const;
    // The process row of a node, or null for a cycle or an unlisted blocker.
    const TChainRow *RowOfNode(int node) const;
    // A node as the program's own sentences name it: "52", "Cycle: 51, 52", "99 (not listed)".
    QString NodeTitle(int node) const;
    // What the Note column says of a node, each mark a part: "not listed", "3 contexts",
    // "cycle: 51, 52", "orphaned distributed transaction (-2)", "idle: sleeping with 1 open transaction".
    QStringList NoteParts(int node) const;

    // What the program's kills are doing to processes of the tree ("rolling back: 45%, about 12 s
    // left"), by spid: one more part of their notes. Changed cells are signalled.
    void SetKillNotes(QHash<qint32, QString> notes);
    // The face of the heads' spid: bold, and bold to the eye (see VisiblyBold); set by the view.
    void SetHeadFont(const QFont &font) { m_headFont = font; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void PlaceShownNodes();
    const std::vector<int> &ShownChildren(int node) const;
    QString CellText(int node, int column) const;
    QString RowText(const TChainNode &n, const TChainRow &r, int column) const;
    QString SpidToolTip(int node) const;
    QVariant Decoration(int node) const;

    std::vector<TChainRow> m_rows;
    TBlockingChains m_chains;
    QHash<QString, QString> m_waitResources;
    QHash<qint32, QString> m_killNotes;
    std::vector<int> m_shownParent; // per node: the node it stands under in the tree, -1 at the top
    std::vector<int> m_shownRow;    // per node: its row there
    std::unordered_map<int, std::vector<int>> m_deepLists; // a node of the last level: the chain below it
    QFont m_headFont;
    mutable QIcon m_headIcon; // read when a head is first drawn: the page is hidden at start
};
