#pragma once

// The tree of blocking chains: a view of the process list of its own, data-aware like the grid, so
// that the main window's requery of its active page reads the list for it.

#include "platform/db/DataSet.h"

#include <QPointer>
#include <QTreeView>

class TBlockingTree : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QObject *DataSource READ DataSourceObject)
public:
    explicit TBlockingTree(QWidget *parent = nullptr);

    db::TDataSource *DataSource() const { return m_source; }
    void SetDataSource(db::TDataSource *source);
    QObject *DataSourceObject() const;

    // The tree column as wide as its deepest shown node needs, the indentation narrower the deeper
    // the nodes shown go (down to a least step), and the columns in fitColumns as wide as what they
    // show. Runs after each reading and, once for many, after nodes open or close.
    void FitColumns();
    // Columns fitted to what they show, each at most as wide as its bound (0: none).
    void SetFittedColumns(QList<std::pair<int, int>> columns) { m_fitted = std::move(columns); }
    // The deepest node shown (0: only the top), as FitColumns last found it.
    int DeepestShown() const { return m_deepestShown; }

signals:
    // The list was read again, opened or closed: the chains must be built anew.
    void ReadingChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void ScheduleFit();
    static void SampleForWidths(std::vector<std::pair<QModelIndex, int>> &shown);
    void UpdateRowHeight();

    QPointer<db::TDataSource> m_source;
    QMetaObject::Connection m_links[2];
    QList<std::pair<int, int>> m_fitted; // column, widest
    int m_styleIndentation = 20;
    int m_deepestShown = 0;
    bool m_fitPending = false;
};
