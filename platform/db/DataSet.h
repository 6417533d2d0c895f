#pragma once

#include "FilterExpression.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace db {

class TDataSet;

// A light accessor for one column of a dataset's current record (or of the record that a
// TDrawRecord scope puts in its place). It holds no value of its own.
class TField
{
public:
    TField(TDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    int Index() const { return m_index; }
    QString FieldName() const;
    bool IsNull() const;
    QVariant AsVariant() const;   // an invalid QVariant when there is no current record; a null one for NULL
    qint32 AsInteger() const;     // NULL gives 0; a value that is not an integer raises EDatabaseError
    QString AsString() const;     // NULL gives the empty text
    QDateTime AsDateTime() const;

    // Writing needs the dataset in edit or insert state.
    void SetValue(const QVariant &value);
    void SetAsInteger(qint32 value) { SetValue(value); }
    void SetAsString(const QString &value) { SetValue(value); }
    void SetAsDateTime(const QDateTime &value) { SetValue(value); }

private:
    TDataSet *m_dataSet;
    int m_index;
};

// A dataset with a cursor over its records, a client-side filter and field access by name.
// Subclasses provide the storage; rows are numbered 0..RowCount()-1 in the dataset's order.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    bool Active() const { return m_state != dsInactive; }
    TDataSetState State() const { return m_state; }
    void Open();
    void Close();
    void SetActive(bool active);

    // Records that pass the filter while it is on, all records otherwise; 0 while closed.
    int RecordCount() const;
    int FieldCount() const;
    TField Fields(int index);
    TField FieldByName(const QString &name);   // raises EDatabaseError when there is no such field
    int FindFieldIndex(const QString &name) const; // without regard to case; -1 when absent
    QString FieldNameAt(int index) const;

    // The cursor, over the records as they now stand (filtered or whole). -1 when there is none.
    int RecNo() const { return m_cursor; }
    void SetRecNo(int visibleIndex);
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return RecordCount() == 0; }

    // The first record, in the dataset's present order, whose field equals value exactly. On success it
    // becomes current; otherwise nothing moves.
    bool Locate(const QString &fieldName, qint32 value);

    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &text);   // parsed at once; a malformed text raises EDatabaseError
    bool Filtered() const { return m_filtered; }
    // A change moves to the first record of the list as it now stands; the same state moves nowhere.
    void SetFiltered(bool on);

    // Editing; only datasets that allow it implement the storage side.
    void Append();
    void Edit();
    void Post();
    void Cancel();

    // For views: the value of a field in a visible record, without moving the cursor.
    QVariant ValueAt(int visibleIndex, int field) const;
    // A column kept as whole numbers, every stored row in the storage's order whatever the filter:
    // its values and null flags, valid until the dataset is read again. False while closed, and
    // where the storage keeps the column otherwise (ValueAt then serves).
    bool WholeNumbers(int field, const qint64 *&values, const quint8 *&nulls, int &rows) const;
    int RowOfVisible(int visibleIndex) const;

    // While it lives, field reads go to this visible record instead of the cursor's (grids use it
    // to colour the row that they draw). Nothing is signalled.
    class TDrawRecord
    {
    public:
        TDrawRecord(TDataSet *dataSet, int visibleIndex);
        ~TDrawRecord();
        TDrawRecord(const TDrawRecord &) = delete;
        TDrawRecord &operator=(const TDrawRecord &) = delete;
    private:
        TDataSet *m_dataSet;
        int m_previous;
    };

signals:
    void ActiveChanged(bool active);
    void DataReset();                        // records or their order changed as a whole
    void RecordChanged(int visibleIndex);     // one record's values changed
    void CurrentChanged(int visibleIndex);    // the cursor moved

protected:
    // Storage, implemented by subclasses.
    virtual void InternalOpen() = 0;          // may raise; the dataset then stays closed
    virtual void InternalClose() = 0;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int column) const = 0;
    virtual QVariant RowValue(int row, int column) const = 0;
    // A column that the storage keeps as whole numbers, every row's value and null flag, valid until
    // the storage changes: the filter then compares plain numbers instead of a QVariant a row, which
    // on a list of thirty thousand processes is most of what reopening it costs beyond the fetch.
    // False (the default) where the column is kept otherwise.
    virtual bool WholeNumberColumn(int column, const qint64 *&values, const quint8 *&nulls) const;
    // Editing storage; the defaults refuse, for read-only datasets.
    virtual int InternalAppendRow(const std::vector<QVariant> &values);
    virtual void InternalUpdateRow(int row, const std::vector<QVariant> &values);

    // Called by subclasses whose storage changed outside Append/Edit.
    void StorageReset();

private:
    friend class TField;
    QVariant CurrentValue(int field) const;
    void WriteValue(int field, const QVariant &value);
    int CurrentRow() const;
    void RebuildFilterIndex();
    bool RowPasses(int row) const;
    void MoveTo(int visibleIndex);

    TDataSetState m_state = dsInactive;
    int m_cursor = -1;
    bool m_eof = true;
    int m_drawRecord = -1;
    QString m_filterText;
    std::optional<FilterExpression> m_filter;
    int m_filterColumn = -1;
    bool m_filtered = false;
    std::vector<int> m_visible;             // rows that pass the filter, in order; kept while the filter is on
    std::vector<QVariant> m_buffer;          // the record being edited or inserted
    int m_editRow = -1;
};

// The link between a dataset and the controls that show it.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr);

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);

signals:
    void DataSetChanged();                   // another dataset, or none
    void ActiveChanged(bool active);
    void DataReset();
    void RecordChanged(int visibleIndex);
    void CurrentChanged(int visibleIndex);

private:
    TDataSet *m_dataSet = nullptr;
    QMetaObject::Connection m_links[4];
};

} // namespace db
