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

signals:
    // The list was read again, opened or closed: the chains must be built anew.
    void ReadingChanged();

private:
    QPointer<db::TDataSource> m_source;
    QMetaObject::Connection m_links[2];
};
