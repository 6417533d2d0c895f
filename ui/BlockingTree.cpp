#include "BlockingTree.h"

#include "platform/db/DataSet.h"

#include <QHeaderView>

TBlockingTree::TBlockingTree(QWidget *parent) : QTreeView(parent)
{
    setUniformRowHeights(true); // the view then lays out only what it paints
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
}

void TBlockingTree::SetDataSource(db::TDataSource *source)
{
    for (auto &link : m_links)
        disconnect(link);
    m_source = source;
    if (!source)
        return;
    m_links[0] = connect(source, &db::TDataSource::DataReset, this, [this] { emit ReadingChanged(); });
    m_links[1] = connect(source, &db::TDataSource::ActiveChanged, this, [this](bool) { emit ReadingChanged(); });
}

QObject *TBlockingTree::DataSourceObject() const
{
    return m_source.data();
}
