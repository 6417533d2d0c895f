#pragma once

#include "DataSet.h"

#include <QMetaType>
#include <vector>

namespace db {

// An in-memory table of typed records, kept in the order in which they were appended.
class TVirtualTable : public TDataSet
{
    Q_OBJECT
public:
    enum TFieldType { ftInteger, ftDateTime, ftString };

    explicit TVirtualTable(QObject *owner = nullptr);

    // Field definitions; set while the table is closed. A string field keeps at most size characters.
    void AddFieldDef(const QString &name, TFieldType type, int size = 0);
    int FieldDefCount() const { return static_cast<int>(m_defs.size()); }

    // Cuts text to at most size UTF-16 units without splitting a surrogate pair.
    static QString CutText(const QString &text, int size);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const override { return static_cast<int>(m_defs.size()); }
    QString ColumnName(int column) const override;
    QVariant RowValue(int row, int column) const override;
    int InternalAppendRow(const std::vector<QVariant> &values) override;
    void InternalUpdateRow(int row, const std::vector<QVariant> &values) override;

private:
    struct FieldDef
    {
        QString name;
        TFieldType type;
        int size;
    };
    std::vector<QVariant> Coerce(const std::vector<QVariant> &values) const;

    std::vector<FieldDef> m_defs;
    std::vector<std::vector<QVariant>> m_rows;
};

} // namespace db
