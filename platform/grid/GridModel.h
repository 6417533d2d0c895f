#pragma once

#include "Column.h"

#include "platform/db/DataSet.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <QPointer>

#include <vector>

namespace grid {

// The grid's read-only view of a dataset: one row per visible record, one column per grid column in
// the order in which the grid last laid them out. Values are read only for the cells asked for, so a
// reset costs nothing per row.
class TGridModelEh : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TGridModelEh(QObject *parent = nullptr);

    db::TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(db::TDataSet *dataSet);
    void SetLocale(const QLocale &locale) { m_locale = locale; }

    // Columns in logical (model) order; the grid owns them.
    void SetColumns(std::vector<TColumnEh *> columns);
    const std::vector<TColumnEh *> &LogicalColumns() const { return m_columns; }
    TColumnEh *ColumnAt(int logical) const;
    int LogicalIndexOf(const TColumnEh *column) const;

    // The records or their order changed as a whole.
    void ResetRows();
    void RowChanged(int row);

    // The dataset's field of a column, -1 when the dataset has none of that name.
    int FieldIndex(int logical) const;
    QVariant Value(int row, int logical) const;
    QString CellText(int row, int logical) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void MapFields();

    QPointer<db::TDataSet> m_dataSet;
    std::vector<TColumnEh *> m_columns;
    std::vector<int> m_fields;
    int m_rows = 0;
    QLocale m_locale;
};

} // namespace grid
