#include "DataSet.h"
#include "DatabaseError.h"

#include <algorithm>

namespace db {

// --- TField ---

QString TField::FieldName() const
{
    return m_dataSet->FieldNameAt(m_index);
}

QVariant TField::AsVariant() const
{
    return m_dataSet->CurrentValue(m_index);
}

bool TField::IsNull() const
{
    const QVariant v = AsVariant();
    return !v.isValid() || v.isNull();
}

qint32 TField::AsInteger() const
{
    const QVariant v = AsVariant();
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const qlonglong whole = v.toLongLong(&ok);
    if (ok && whole >= INT32_MIN && whole <= INT32_MAX) {
        // A text such as "12.5" converts to a whole number only when it is one.
        if (v.typeId() != QMetaType::Double || double(whole) == v.toDouble())
            return static_cast<qint32>(whole);
    }
    throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                             .arg(v.toString(), FieldName()));
}

QString TField::AsString() const
{
    const QVariant v = AsVariant();
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    return v.toString();
}

QDateTime TField::AsDateTime() const
{
    return AsVariant().toDateTime();
}

void TField::SetValue(const QVariant &value)
{
    m_dataSet->WriteValue(m_index, value);
}

// --- TDataSet ---

TDataSet::TDataSet(QObject *owner)
    : QObject(owner)
{
}

TDataSet::~TDataSet() = default;

void TDataSet::Open()
{
    if (Active())
        return;
    InternalOpen();
    m_state = dsBrowse;
    try {
        RebuildFilterIndex();
    } catch (...) {
        InternalClose();
        m_state = dsInactive;
        throw;
    }
    m_cursor = RecordCount() > 0 ? 0 : -1;
    m_eof = m_cursor < 0;
    emit ActiveChanged(true);
    emit DataReset();
    emit CurrentChanged(m_cursor);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    InternalClose();
    m_state = dsInactive;
    m_cursor = -1;
    m_eof = true;
    m_visible.clear();
    m_buffer.clear();
    m_editRow = -1;
    emit ActiveChanged(false);
    emit DataReset();
    emit CurrentChanged(-1);
}

void TDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

int TDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    return m_filtered ? static_cast<int>(m_visible.size()) : RowCount();
}

int TDataSet::FieldCount() const
{
    return ColumnCount();
}

QString TDataSet::FieldNameAt(int index) const
{
    return ColumnName(index);
}

int TDataSet::FindFieldIndex(const QString &name) const
{
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i) {
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TField TDataSet::Fields(int index)
{
    if (index < 0 || index >= ColumnCount())
        throw EDatabaseError(QStringLiteral("%1: field index out of range").arg(objectName()));
    return TField(this, index);
}

TField TDataSet::FieldByName(const QString &name)
{
    const int index = FindFieldIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return TField(this, index);
}

int TDataSet::RowOfVisible(int visibleIndex) const
{
    if (visibleIndex < 0 || visibleIndex >= RecordCount())
        return -1;
    return m_filtered ? m_visible[static_cast<size_t>(visibleIndex)] : visibleIndex;
}

int TDataSet::CurrentRow() const
{
    return RowOfVisible(m_drawRecord >= 0 ? m_drawRecord : m_cursor);
}

QVariant TDataSet::CurrentValue(int field) const
{
    if (field < 0 || field >= ColumnCount())
        return QVariant();
    if ((m_state == dsEdit || m_state == dsInsert) && m_drawRecord < 0)
        return m_buffer[static_cast<size_t>(field)];
    const int row = CurrentRow();
    if (row < 0)
        return QVariant();
    return RowValue(row, field);
}

QVariant TDataSet::ValueAt(int visibleIndex, int field) const
{
    const int row = RowOfVisible(visibleIndex);
    if (row < 0 || field < 0 || field >= ColumnCount())
        return QVariant();
    return RowValue(row, field);
}

void TDataSet::MoveTo(int visibleIndex)
{
    const int count = RecordCount();
    if (count == 0) {
        m_cursor = -1;
        m_eof = true;
    } else {
        m_cursor = std::clamp(visibleIndex, 0, count - 1);
        m_eof = false;
    }
    emit CurrentChanged(m_cursor);
}

void TDataSet::SetRecNo(int visibleIndex)
{
    if (Active())
        MoveTo(visibleIndex);
}

void TDataSet::First()
{
    if (Active())
        MoveTo(0);
}

void TDataSet::Last()
{
    if (Active())
        MoveTo(RecordCount() - 1);
}

void TDataSet::Next()
{
    if (!Active())
        return;
    if (m_cursor + 1 >= RecordCount()) {
        m_eof = true;
        return;
    }
    MoveTo(m_cursor + 1);
}

void TDataSet::Prior()
{
    if (Active() && m_cursor > 0)
        MoveTo(m_cursor - 1);
}

bool TDataSet::Locate(const QString &fieldName, qint32 value)
{
    if (!Active())
        return false;
    const int field = FindFieldIndex(fieldName);
    if (field < 0)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), fieldName));
    const int count = RecordCount();
    for (int i = 0; i < count; ++i) {
        const QVariant v = RowValue(RowOfVisible(i), field);
        if (!v.isValid() || v.isNull())
            continue;
        // Qt rounds a real number to the nearest whole one: 11.6 must not pass for 12.
        const bool real = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
        bool ok = false;
        const qlonglong whole = v.toLongLong(&ok);
        if (ok && whole == value && v.typeId() != QMetaType::QString && (!real || v.toDouble() == double(value))) {
            MoveTo(i);
            return true;
        }
    }
    return false;
}

void TDataSet::SetFilter(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        m_filter.reset();
        m_filterText.clear();
    } else {
        m_filter = FilterExpression::parse(text);
        m_filterText = text;
    }
    m_filterColumn = -1;
    if (Active()) {
        RebuildFilterIndex();
        if (m_filtered) {
            emit DataReset();
            MoveTo(0);
        }
    }
}

bool TDataSet::RowPasses(int row) const
{
    if (!m_filter)
        return true;
    if (m_filterColumn < 0)
        return false;
    return m_filter->matches(RowValue(row, m_filterColumn));
}

// The index of passing rows is kept up to date as records are posted, whether the filter is on or
// off, so that switching it on costs nothing however long the table has grown.
void TDataSet::RebuildFilterIndex()
{
    m_visible.clear();
    if (!m_filter)
        return;
    m_filterColumn = m_filter ? FindFieldIndex(m_filter->field()) : -1;
    if (m_filter && m_filterColumn < 0)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), m_filter->field()));
    const int rows = RowCount();
    m_visible.reserve(static_cast<size_t>(rows));
    const qint64 *values = nullptr;
    const quint8 *nulls = nullptr;
    if (!m_filter->textLiteral() && WholeNumberColumn(m_filterColumn, values, nulls)) {
        for (int row = 0; row < rows; ++row) {
            if (!nulls[row] && m_filter->matchesWhole(values[row]))
                m_visible.push_back(row);
        }
        return;
    }
    for (int row = 0; row < rows; ++row) {
        if (RowPasses(row))
            m_visible.push_back(row);
    }
}

bool TDataSet::WholeNumberColumn(int, const qint64 *&, const quint8 *&) const
{
    return false;
}

bool TDataSet::WholeNumbers(int field, const qint64 *&values, const quint8 *&nulls, int &rows) const
{
    if (!Active() || field < 0 || field >= ColumnCount() || !WholeNumberColumn(field, values, nulls))
        return false;
    rows = RowCount();
    return true;
}

void TDataSet::SetFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (Active()) {
        emit DataReset();
        MoveTo(0);
    }
}

void TDataSet::Append()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (m_state != dsBrowse)
        Post();
    m_buffer.assign(static_cast<size_t>(ColumnCount()), QVariant());
    m_editRow = -1;
    m_state = dsInsert;
}

void TDataSet::Edit()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (m_state != dsBrowse)
        return;
    const int row = RowOfVisible(m_cursor);
    if (row < 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot edit: there is no current record").arg(objectName()));
    m_buffer.resize(static_cast<size_t>(ColumnCount()));
    for (int c = 0; c < ColumnCount(); ++c)
        m_buffer[static_cast<size_t>(c)] = RowValue(row, c);
    m_editRow = row;
    m_state = dsEdit;
}

void TDataSet::WriteValue(int field, const QVariant &value)
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field < 0 || field >= ColumnCount())
        throw EDatabaseError(QStringLiteral("%1: field index out of range").arg(objectName()));
    m_buffer[static_cast<size_t>(field)] = value;
}

void TDataSet::Post()
{
    if (m_state == dsInsert) {
        const int row = InternalAppendRow(m_buffer);
        m_state = dsBrowse;
        m_buffer.clear();
        int visible = row;
        if (m_filter) {
            const bool passes = RowPasses(row);
            if (passes)
                m_visible.push_back(row);
            if (m_filtered)
                visible = passes ? static_cast<int>(m_visible.size()) - 1 : -1;
        }
        emit DataReset();
        if (visible >= 0)
            MoveTo(visible);
    } else if (m_state == dsEdit) {
        const int row = m_editRow;
        InternalUpdateRow(row, m_buffer);
        m_state = dsBrowse;
        m_buffer.clear();
        m_editRow = -1;
        if (m_filter) {
            auto it = std::lower_bound(m_visible.begin(), m_visible.end(), row);
            const bool listed = it != m_visible.end() && *it == row;
            const bool passes = RowPasses(row);
            if (listed && !passes) {
                m_visible.erase(it);
                if (m_filtered) {
                    emit DataReset();
                    MoveTo(m_cursor);
                    return;
                }
            } else if (!listed && passes) {
                m_visible.insert(it, row);
                if (m_filtered) {
                    emit DataReset();
                    return;
                }
            }
        }
        emit RecordChanged(m_cursor);
    }
}

void TDataSet::Cancel()
{
    if (m_state == dsEdit || m_state == dsInsert) {
        m_state = dsBrowse;
        m_buffer.clear();
        m_editRow = -1;
    }
}

int TDataSet::InternalAppendRow(const std::vector<QVariant> &)
{
    throw EDatabaseError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
}

void TDataSet::InternalUpdateRow(int, const std::vector<QVariant> &)
{
    throw EDatabaseError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
}

void TDataSet::StorageReset()
{
    if (!Active())
        return;
    RebuildFilterIndex();
    emit DataReset();
    MoveTo(m_cursor);
}

TDataSet::TDrawRecord::TDrawRecord(TDataSet *dataSet, int visibleIndex)
    : m_dataSet(dataSet)
    , m_previous(dataSet->m_drawRecord)
{
    m_dataSet->m_drawRecord = visibleIndex;
}

TDataSet::TDrawRecord::~TDrawRecord()
{
    m_dataSet->m_drawRecord = m_previous;
}

// --- TDataSource ---

TDataSource::TDataSource(QObject *owner)
    : QObject(owner)
{
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    for (auto &link : m_links)
        disconnect(link);
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_links[0] = connect(m_dataSet, &TDataSet::ActiveChanged, this, &TDataSource::ActiveChanged);
        m_links[1] = connect(m_dataSet, &TDataSet::DataReset, this, &TDataSource::DataReset);
        m_links[2] = connect(m_dataSet, &TDataSet::RecordChanged, this, &TDataSource::RecordChanged);
        m_links[3] = connect(m_dataSet, &TDataSet::CurrentChanged, this, &TDataSource::CurrentChanged);
    }
    emit DataSetChanged();
}

} // namespace db
