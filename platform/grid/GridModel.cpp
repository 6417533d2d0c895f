#include "GridModel.h"
#include "DisplayText.h"

#include "platform/db/DataSet.h"

namespace grid {

TGridModelEh::TGridModelEh(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TGridModelEh::SetDataSet(db::TDataSet *dataSet)
{
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    beginResetModel();
    m_dataSet = dataSet;
    MapFields();
    endResetModel();
    if (m_dataSet)
        connect(m_dataSet, &QObject::destroyed, this, &TGridModelEh::ResetRows);
}

void TGridModelEh::SetColumns(std::vector<TColumnEh *> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    MapFields();
    endResetModel();
}

TColumnEh *TGridModelEh::ColumnAt(int logical) const
{
    if (logical < 0 || logical >= static_cast<int>(m_columns.size()))
        return nullptr;
    return m_columns[static_cast<size_t>(logical)];
}

int TGridModelEh::LogicalIndexOf(const TColumnEh *column) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i] == column)
            return static_cast<int>(i);
    }
    return -1;
}

void TGridModelEh::ResetRows()
{
    beginResetModel();
    MapFields();
    endResetModel();
}

void TGridModelEh::RowChanged(int row)
{
    if (row < 0 || row >= m_rows || m_columns.empty())
        return;
    emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
}

// Field positions are looked up once per reset rather than for every cell drawn.
void TGridModelEh::MapFields()
{
    m_fields.assign(m_columns.size(), -1);
    m_rows = 0;
    if (!m_dataSet || !m_dataSet->Active())
        return;
    m_rows = m_dataSet->RecordCount();
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_fields[i] = m_dataSet->FindFieldIndex(m_columns[i]->FieldName);
}

int TGridModelEh::FieldIndex(int logical) const
{
    if (logical < 0 || logical >= static_cast<int>(m_fields.size()))
        return -1;
    return m_fields[static_cast<size_t>(logical)];
}

QVariant TGridModelEh::Value(int row, int logical) const
{
    const int field = FieldIndex(logical);
    if (field < 0 || row < 0 || row >= m_rows || !m_dataSet)
        return QVariant();
    return m_dataSet->ValueAt(row, field);
}

QString TGridModelEh::CellText(int row, int logical) const
{
    return DisplayText(Value(row, logical), m_locale);
}

int TGridModelEh::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TGridModelEh::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TGridModelEh::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        const Qt::Alignment horizontal = IsNumericValue(Value(index.row(), index.column())) ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

QVariant TGridModelEh::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const TColumnEh *column = ColumnAt(section);
    return column ? QVariant(column->DisplayCaption()) : QVariant();
}

Qt::ItemFlags TGridModelEh::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace grid
