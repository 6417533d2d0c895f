#include "VirtualTable.h"
#include "DatabaseError.h"

namespace db {

TVirtualTable::TVirtualTable(QObject *owner)
    : TDataSet(owner)
{
}

void TVirtualTable::AddFieldDef(const QString &name, TFieldType type, int size)
{
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot change field definitions of an open table").arg(objectName()));
    m_defs.push_back({name, type, size});
}

QString TVirtualTable::CutText(const QString &text, int size)
{
    if (size <= 0 || text.size() <= size)
        return text;
    int cut = size;
    // Never keep the first half of a pair whose second half would be cut off.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

void TVirtualTable::InternalOpen()
{
    // Every opening starts from the stored definition, which holds no record.
    m_rows.clear();
}

void TVirtualTable::InternalClose()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
}

QString TVirtualTable::ColumnName(int column) const
{
    return m_defs[static_cast<size_t>(column)].name;
}

QVariant TVirtualTable::RowValue(int row, int column) const
{
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

std::vector<QVariant> TVirtualTable::Coerce(const std::vector<QVariant> &values) const
{
    std::vector<QVariant> out(m_defs.size());
    for (size_t i = 0; i < m_defs.size() && i < values.size(); ++i) {
        const QVariant &v = values[i];
        if (!v.isValid() || v.isNull())
            continue;
        const FieldDef &def = m_defs[i];
        switch (def.type) {
        case ftInteger: {
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok)
                throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), def.name));
            out[i] = n;
            break;
        }
        case ftDateTime:
            out[i] = v.toDateTime();
            break;
        case ftString:
            out[i] = CutText(v.toString(), def.size);
            break;
        }
    }
    return out;
}

int TVirtualTable::InternalAppendRow(const std::vector<QVariant> &values)
{
    m_rows.push_back(Coerce(values));
    return static_cast<int>(m_rows.size()) - 1;
}

void TVirtualTable::InternalUpdateRow(int row, const std::vector<QVariant> &values)
{
    m_rows[static_cast<size_t>(row)] = Coerce(values);
}

} // namespace db
