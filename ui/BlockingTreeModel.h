#pragma once

// The blocking chains of one reading as a tree for a view. It holds the forest and the rows it was
// built from; the view asks only for what it paints, so a reading of any size costs the view the
// same first paint.

#include "data/BlockingChains.h"

#include <QAbstractItemModel>
#include <QHash>

class TBlockingTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColSpid, ColWaiters, ColLogin, ColHost, ColProgram, ColDatabase, ColWaitType, ColWaitTime,
                  ColWaitResource, ColOpenTran, ColLastBatch, ColumnCount };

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
    // A node's first column as the tree shows it: "52", "66 (3 contexts)", "Cycle: 51, 52", "99 (not listed)".
    QString NodeTitle(int node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString CellText(int node, int column) const;

    std::vector<TChainRow> m_rows;
    TBlockingChains m_chains;
    QHash<QString, QString> m_waitResources;
};
