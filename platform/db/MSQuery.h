#pragma once

#include "DataSet.h"
#include "MSConnection.h"
#include "OrderByRewrite.h"
#include "SortMarkers.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <vector>

#include <sql.h>

namespace db {

// What the server said of one column of the result.
struct TMSColumnDesc
{
    QString Name;
    SQLSMALLINT SqlType = 0;   // SQL_INTEGER, SQL_WCHAR, SQL_TYPE_TIMESTAMP, ...
    SQLULEN Size = 0;          // characters for text, bytes for binary, digits for numbers
    SQLSMALLINT Decimals = 0;
    bool Nullable = true;
};

// The rows of one reading as they were fetched, read-only and shared: it stays as it was while the
// query is read again or closed (those give the query new storage), so it may be read on any thread
// once taken. Taking it copies nothing.
class TResultSnapshot
{
public:
    TResultSnapshot();
    ~TResultSnapshot();
    TResultSnapshot(const TResultSnapshot &) = delete;
    TResultSnapshot &operator=(const TResultSnapshot &) = delete;

    int RowCount() const;
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // Without regard to case; -1 when absent.
    int FindColumn(const QString &name) const;
    // Out-of-range cells read as null.
    bool IsNull(int row, int column) const;
    // Whole numbers (and truth values); 0 for a null and for a column of another kind.
    qint64 Number(int row, int column) const;
    // Text as the server sent it (without trailing blanks where the query trims them); empty for a
    // null and for a column of another kind. Valid while the snapshot lives.
    QStringView Text(int row, int column) const;
    // A date and time column's value as the server gave it (no zone of its own); invalid for a null and
    // for a column of another kind. Qt::UTC keeps the same date and time and costs no look-up of the
    // local zone, which for tens of thousands of values is most of the time they take.
    QDateTime DateTime(int row, int column, Qt::TimeSpec zone = Qt::LocalTime) const;
    QVariant Value(int row, int column) const;
    // How long the statement took, from its sending to its last row.
    qint64 ReadMilliseconds() const;

private:
    friend class TMSQuery;
    struct Data;
    std::unique_ptr<Data> d;
};

// A client-side dataset over a statement run on a TMSConnection: opening runs the statement and
// fetches the whole result; the rows are then held here, read-only, until the query closes.
//
// The query is not registered with its connection by SetConnection; whoever wants it closed with
// the connection calls TMSConnection::RegisterDataSet.
class TMSQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TMSQuery(QObject *owner = nullptr);
    ~TMSQuery() override;

    TMSConnection *Connection() const;
    void SetConnection(TMSConnection *connection);

    // The statement as lines; SQLText() joins them with CR LF and is exactly what reaches the server.
    // A text different from the present one closes the query; the same text changes nothing.
    QStringList SQL() const;
    void SetSQL(const QStringList &lines);
    QString SQLText() const;
    void SetSQLText(const QString &text);

    // Kept for the program that sets it; the rows are fetched in blocks of our own size regardless.
    int FetchRows() const;
    void SetFetchRows(int rows);
    // Only a full fetch is implemented: the setting is kept, the whole result is always fetched.
    bool FetchAll() const;
    void SetFetchAll(bool all);
    // Values of fixed-width character columns (char, nchar) lose their trailing blanks. On by default.
    bool TrimFixedChar() const;
    void SetTrimFixedChar(bool trim);
    // Rows come in blocks with every column bound; a result with a text or binary column wider than
    // this (characters or bytes; unbounded ones too) is read row by row, each value piece by piece,
    // so that no value is cut and no buffer grows huge. 8000 by default.
    int MaxBoundSize() const;
    void SetMaxBoundSize(int size);

    // The order-by rewrite (OrderByRewrite.h: RewriteOrderBy) of the present statement. A statement
    // that differs replaces the present one (and so closes the query); an equal one changes nothing.
    void SetOrderFields(const QString &sortText);
    static QString RewriteOrderBy(const QString &statement, const QString &sortText);

    // The result's columns, as the server described them; empty while closed.
    const std::vector<TMSColumnDesc> &Columns() const;
    // The rows now held, for reading elsewhere; null while closed.
    std::shared_ptr<const TResultSnapshot> Snapshot() const;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int RowCount() const override;
    int ColumnCount() const override;
    QString ColumnName(int column) const override;
    QVariant RowValue(int row, int column) const override;
    bool WholeNumberColumn(int column, const qint64 *&values, const quint8 *&nulls) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace db
