#include "MSQuery.h"

#include "DatabaseError.h"
#include "MSConnection.h"
#include "OdbcHandle.h"
#include "OdbcTimestamp.h"
#include "OrderByRewrite.h"
#include "TrailingBlanks.h"
#include "platform/vcl/Exceptions.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace db {

namespace {

// Rows fetched per SQLFetch: enough to make the per-call cost vanish, small enough that the
// bound buffers stay a few hundred kilobytes for the widest rows.
constexpr SQLULEN kBlockRows = 256;

// How a column is fetched and kept.
enum class Kind { Integer, BigInt, Boolean, Real, Text, Bytes, DateTime };

Kind kindOf(const TMSColumnDesc &c)
{
    switch (c.SqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return Kind::Integer;
    case SQL_BIGINT:
        return Kind::BigInt;
    case SQL_BIT:
        return Kind::Boolean;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (c.Decimals == 0 && c.Size <= 18)
            return c.Size <= 9 ? Kind::Integer : Kind::BigInt;
        return Kind::Real;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Kind::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Kind::Bytes;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
        return Kind::DateTime;
    default:
        return Kind::Text; // characters, GUIDs and whatever the driver can turn into text
    }
}

bool isFixedChar(SQLSMALLINT type)
{
    return type == SQL_CHAR || type == SQL_WCHAR;
}

// Text that the server keeps in UTF-16, the wide calls' own encoding on a little-endian processor:
// read as bytes it is already what the wide calls would give.
bool isWideText(SQLSMALLINT type)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return type == SQL_WCHAR || type == SQL_WVARCHAR;
#else
    Q_UNUSED(type);
    return false;
#endif
}

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver's wide text is UTF-16");

// One column's values for every row, kept by type: numbers in one array, texts (UTF-16) and bytes
// each in one buffer with row offsets, so that no cell is an object of its own.
struct ColumnStore
{
    Kind kind = Kind::Text;
    bool trim = false;
    std::vector<qint64> numbers;   // Integer, BigInt, Boolean, DateTime (ms since the Julian epoch day 0)
    std::vector<double> reals;
    std::vector<char16_t> chars;
    std::vector<char> bytes;
    std::vector<quint32> ends;     // Text, Bytes: the end of row i's value in chars/bytes
    std::vector<quint8> nulls;

    // Growth leaves up to half of a buffer unused; a list held for long gives that back.
    void shrink()
    {
        auto fit = [](auto &v) {
            if (v.capacity() > v.size() + v.size() / 8 + 64)
                v.shrink_to_fit();
        };
        fit(numbers);
        fit(reals);
        fit(chars);
        fit(bytes);
        fit(ends);
        fit(nulls);
    }

    size_t payload() const { return kind == Kind::Text ? chars.size() : bytes.size(); }

    void reserve(size_t rows, size_t payloadHint)
    {
        if (kind == Kind::Text)
            chars.reserve(payloadHint);
        else if (kind == Kind::Bytes)
            bytes.reserve(payloadHint);
        nulls.reserve(rows);
        switch (kind) {
        case Kind::Real: reals.reserve(rows); break;
        case Kind::Text:
        case Kind::Bytes: ends.reserve(rows); break;
        default: numbers.reserve(rows); break;
        }
    }

    void appendNull()
    {
        nulls.push_back(1);
        switch (kind) {
        case Kind::Real: reals.push_back(0); break;
        case Kind::Text: ends.push_back(static_cast<quint32>(chars.size())); break;
        case Kind::Bytes: ends.push_back(static_cast<quint32>(bytes.size())); break;
        default: numbers.push_back(0); break;
        }
    }

    void appendNumber(qint64 v) { nulls.push_back(0); numbers.push_back(v); }
    void appendReal(double v) { nulls.push_back(0); reals.push_back(v); }

    void appendText(const SQLWCHAR *p, size_t len)
    {
        if (trim)
            len = WithoutTrailingBlanks(reinterpret_cast<const char16_t *>(p), len);
        nulls.push_back(0);
        chars.insert(chars.end(), reinterpret_cast<const char16_t *>(p), reinterpret_cast<const char16_t *>(p) + len);
        ends.push_back(static_cast<quint32>(chars.size()));
    }

    void appendBytes(const char *p, size_t len)
    {
        nulls.push_back(0);
        bytes.insert(bytes.end(), p, p + len);
        ends.push_back(static_cast<quint32>(bytes.size()));
    }

    void appendTimestamp(const SQL_TIMESTAMP_STRUCT &ts) { appendNumber(TimestampMs(ts)); }

    QVariant value(int row) const
    {
        const size_t r = static_cast<size_t>(row);
        if (nulls[r]) {
            switch (kind) {
            case Kind::Integer: return QVariant(QMetaType::fromType<qint32>());
            case Kind::BigInt: return QVariant(QMetaType::fromType<qint64>());
            case Kind::Boolean: return QVariant(QMetaType::fromType<bool>());
            case Kind::Real: return QVariant(QMetaType::fromType<double>());
            case Kind::Text: return QVariant(QMetaType::fromType<QString>());
            case Kind::Bytes: return QVariant(QMetaType::fromType<QByteArray>());
            case Kind::DateTime: return QVariant(QMetaType::fromType<QDateTime>());
            }
        }
        switch (kind) {
        case Kind::Integer: return QVariant::fromValue(static_cast<qint32>(numbers[r]));
        case Kind::BigInt: return QVariant::fromValue(numbers[r]);
        case Kind::Boolean: return QVariant(numbers[r] != 0);
        case Kind::Real: return QVariant(reals[r]);
        case Kind::Text: {
            const quint32 begin = r == 0 ? 0 : ends[r - 1];
            return QString(reinterpret_cast<const QChar *>(chars.data() + begin), int(ends[r] - begin));
        }
        case Kind::Bytes: {
            const quint32 begin = r == 0 ? 0 : ends[r - 1];
            return QByteArray(bytes.data() + begin, int(ends[r] - begin));
        }
        case Kind::DateTime: {
            const qint64 v = numbers[r];
            const qint64 day = v >= 0 ? v / kMsPerDay : -((-v + kMsPerDay - 1) / kMsPerDay);
            const QDate date = QDate::fromJulianDay(day);
            const QTime time = QTime::fromMSecsSinceStartOfDay(int(v - day * kMsPerDay));
            return QDateTime(date, time);
        }
        }
        return QVariant();
    }
};

} // namespace

struct TResultSnapshot::Data
{
    std::vector<TMSColumnDesc> columns;
    std::vector<ColumnStore> stores;
    int rows = 0;
    qint64 readMs = 0;

    const ColumnStore *store(int row, int column) const
    {
        if (row < 0 || row >= rows || column < 0 || size_t(column) >= stores.size())
            return nullptr;
        const ColumnStore &s = stores[size_t(column)];
        return s.nulls[size_t(row)] ? nullptr : &s;
    }
};

TResultSnapshot::TResultSnapshot() : d(std::make_unique<Data>()) {}
TResultSnapshot::~TResultSnapshot() = default;

int TResultSnapshot::RowCount() const { return d->rows; }
int TResultSnapshot::ColumnCount() const { return int(d->columns.size()); }
qint64 TResultSnapshot::ReadMilliseconds() const { return d->readMs; }

QString TResultSnapshot::ColumnName(int column) const
{
    return column >= 0 && size_t(column) < d->columns.size() ? d->columns[size_t(column)].Name : QString();
}

int TResultSnapshot::FindColumn(const QString &name) const
{
    for (size_t i = 0; i < d->columns.size(); ++i) {
        if (d->columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool TResultSnapshot::IsNull(int row, int column) const
{
    return d->store(row, column) == nullptr;
}

qint64 TResultSnapshot::Number(int row, int column) const
{
    const ColumnStore *s = d->store(row, column);
    if (!s || (s->kind != Kind::Integer && s->kind != Kind::BigInt && s->kind != Kind::Boolean))
        return 0;
    return s->numbers[size_t(row)];
}

QStringView TResultSnapshot::Text(int row, int column) const
{
    const ColumnStore *s = d->store(row, column);
    if (!s || s->kind != Kind::Text)
        return QStringView();
    const quint32 begin = row == 0 ? 0 : s->ends[size_t(row) - 1];
    return QStringView(s->chars.data() + begin, qsizetype(s->ends[size_t(row)] - begin));
}

QDateTime TResultSnapshot::DateTime(int row, int column, Qt::TimeSpec zone) const
{
    const ColumnStore *s = d->store(row, column);
    if (!s || s->kind != Kind::DateTime)
        return QDateTime();
    if (zone == Qt::LocalTime)
        return s->value(row).toDateTime();
    const qint64 v = s->numbers[size_t(row)];
    const qint64 day = v >= 0 ? v / kMsPerDay : -((-v + kMsPerDay - 1) / kMsPerDay);
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(v - day * kMsPerDay)), zone);
}

QVariant TResultSnapshot::Value(int row, int column) const
{
    if (row < 0 || row >= d->rows || column < 0 || size_t(column) >= d->stores.size())
        return QVariant();
    return d->stores[size_t(column)].value(row);
}

namespace {

// The buffers that one bound column fills for a block of rows.
struct Binding
{
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLLEN elementBytes = 0;
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
};

bool failed(SQLRETURN rc)
{
    return rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA;
}

// Asks the driver for blocks of kBlockRows rows bound column-wise; the size it grants (1 where it
// grants none).
SQLULEN columnWiseBlocks(SQLHSTMT stmt)
{
    SQLULEN block = kBlockRows;
    if (failed(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0))
        || failed(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0))
        || failed(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &block, 0, nullptr)) || block == 0) {
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        block = 1;
    }
    return block;
}

// The C type and the room per row with which a column of this kind is bound.
void chooseBinding(Binding &b, const TMSColumnDesc &c, Kind kind)
{
    switch (kind) {
    case Kind::Integer:
    case Kind::BigInt:
    case Kind::Boolean:
        b.cType = SQL_C_SBIGINT;
        b.elementBytes = sizeof(qint64);
        break;
    case Kind::Real:
        b.cType = SQL_C_DOUBLE;
        b.elementBytes = sizeof(double);
        break;
    case Kind::DateTime:
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.elementBytes = sizeof(SQL_TIMESTAMP_STRUCT);
        break;
    case Kind::Text: {
        if (isWideText(c.SqlType)) {
            // The server's own UTF-16 code units, taken as the bytes they are: the driver then
            // copies them instead of converting every character to the wide characters it would
            // give (a seventh of its work on the process list). No terminator is written.
            b.cType = SQL_C_BINARY;
            b.elementBytes = SQLLEN(std::max<SQLULEN>(c.Size, 1) * sizeof(SQLWCHAR));
            break;
        }
        // Other types turned into text (GUIDs, times) may need more room than their size says.
        const SQLULEN chars = std::max<SQLULEN>(
            c.Size, isFixedChar(c.SqlType) || c.SqlType == SQL_VARCHAR || c.SqlType == SQL_WVARCHAR ? 0 : 64);
        b.cType = SQL_C_WCHAR;
        b.elementBytes = SQLLEN((chars + 1) * sizeof(SQLWCHAR));
        break;
    }
    case Kind::Bytes:
        b.cType = SQL_C_BINARY;
        b.elementBytes = SQLLEN(std::max<SQLULEN>(c.Size, 1));
        break;
    }
}

// The cell of bound row r.
const char *boundCell(const Binding &b, SQLULEN r)
{
    return b.data.data() + size_t(b.elementBytes) * r;
}

// The rows present of a block of numbers (and of timestamps, kept as milliseconds) from row base on.
void storeNumbers(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present, size_t base)
{
    const size_t n = present.size();
    quint8 *const nulls = store.nulls.data() + base;
    const SQLLEN *const indicators = b.indicators.data();
    store.numbers.resize(base + n);
    qint64 *const out = store.numbers.data() + base;
    const bool timestamps = store.kind == Kind::DateTime;
    // Most blocks hold every row they were given: the numbers then come over in one plain pass
    // that the compiler can widen, with no row list to follow.
    if (!timestamps && b.elementBytes == SQLLEN(sizeof(qint64)) && (n == 0 || present[n - 1] == n - 1)) {
        const char *const in = b.data.data();
        for (size_t k = 0; k < n; ++k) {
            const bool null = indicators[k] == SQL_NULL_DATA;
            qint64 v;
            std::memcpy(&v, in + k * sizeof(qint64), sizeof v);
            nulls[k] = null;
            out[k] = null ? 0 : v;
        }
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const SQLULEN r = present[k];
        nulls[k] = indicators[r] == SQL_NULL_DATA;
        if (nulls[k]) {
            out[k] = 0;
        } else if (timestamps) {
            SQL_TIMESTAMP_STRUCT ts;
            std::memcpy(&ts, boundCell(b, r), sizeof ts);
            out[k] = TimestampMs(ts);
        } else {
            std::memcpy(&out[k], boundCell(b, r), sizeof(qint64));
        }
    }
}

void storeReals(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present, size_t base)
{
    const size_t n = present.size();
    quint8 *const nulls = store.nulls.data() + base;
    store.reals.resize(base + n);
    double *const out = store.reals.data() + base;
    for (size_t k = 0; k < n; ++k) {
        const SQLULEN r = present[k];
        nulls[k] = b.indicators[r] == SQL_NULL_DATA;
        out[k] = 0;
        if (!nulls[k])
            std::memcpy(&out[k], boundCell(b, r), sizeof(double));
    }
}

// Texts into the column's one UTF-16 buffer, fixed-width ones without their trailing blanks.
void storeTexts(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present, size_t base)
{
    const size_t n = present.size();
    quint8 *const nulls = store.nulls.data() + base;
    store.ends.resize(base + n);
    quint32 *const ends = store.ends.data() + base;
    // Text bound as bytes has no terminator after it.
    const SQLLEN room = b.cType == SQL_C_BINARY ? b.elementBytes : b.elementBytes - SQLLEN(sizeof(SQLWCHAR));
    const TrailingBlankSearch withoutBlanks = TrailingBlankSearchHere();
    for (size_t k = 0; k < n; ++k) {
        const SQLULEN r = present[k];
        const SQLLEN ind = b.indicators[r];
        nulls[k] = ind == SQL_NULL_DATA;
        if (!nulls[k]) {
            const SQLLEN bytes = ind == SQL_NO_TOTAL ? room : std::min(ind, room);
            const auto *p = reinterpret_cast<const char16_t *>(boundCell(b, r));
            size_t len = size_t(bytes) / sizeof(SQLWCHAR);
            if (store.trim)
                len = withoutBlanks(p, len);
            store.chars.insert(store.chars.end(), p, p + len);
        }
        ends[k] = static_cast<quint32>(store.chars.size());
    }
}

void storeBytes(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present, size_t base)
{
    const size_t n = present.size();
    quint8 *const nulls = store.nulls.data() + base;
    store.ends.resize(base + n);
    quint32 *const ends = store.ends.data() + base;
    for (size_t k = 0; k < n; ++k) {
        const SQLULEN r = present[k];
        const SQLLEN ind = b.indicators[r];
        nulls[k] = ind == SQL_NULL_DATA;
        if (!nulls[k]) {
            const SQLLEN bytes = ind == SQL_NO_TOTAL ? b.elementBytes : std::min(ind, b.elementBytes);
            store.bytes.insert(store.bytes.end(), boundCell(b, r), boundCell(b, r) + bytes);
        }
        ends[k] = static_cast<quint32>(store.bytes.size());
    }
}

} // namespace

using CheckFn = std::function<SQLRETURN(SQLRETURN, SQLSMALLINT, SQLHANDLE)>;
// Runs a driver call on a statement that may wait on the server, and checks it.
using WaitFn = std::function<SQLRETURN(SQLHSTMT, std::function<SQLRETURN()>)>;

// What the driver writes into during a block fetch: shared with the fetch while it runs on the
// connection's driver thread, so that a fetch given up still has its buffers when it returns.
struct FetchBuffers
{
    std::vector<Binding> bindings;
    std::vector<SQLUSMALLINT> status;
    SQLULEN fetched = 0;
    int rowError = 0; // the number of a row that the driver could not read, 0 for none
};

struct TMSQuery::Private
{
    QPointer<TMSConnection> connection;
    QString text;
    int fetchRows = 25;
    bool fetchAll = true;
    bool trimFixedChar = true;
    int maxBoundSize = 8000;
    // Counts the readings begun, so that one begun inside another (by the steps of the login that the
    // other opened) is seen.
    unsigned readings = 0;

    // The result, shared with the snapshots taken of it: a new reading or a close starts a new one
    // and leaves the old one as it was to whoever still holds it.
    std::shared_ptr<TResultSnapshot> result = std::make_shared<TResultSnapshot>();
    // The list is usually read again at much its old length: the buffers start at the old sizes.
    int rowsLastTime = 0;
    std::vector<size_t> payloadLastTime;

    TResultSnapshot::Data &r() { return *result->d; }
    const TResultSnapshot::Data &r() const { return *result->d; }

    // Always new storage, never the old one emptied in place: whoever keeps a weak reference to an
    // earlier reading must not find a later one under it.
    void clear() { result = std::make_shared<TResultSnapshot>(); }

    bool describe(SQLHSTMT stmt, SQLSMALLINT count, const CheckFn &check);
    // The rows of the first result that has columns, after the statement's execution returned rc.
    void readFirstRows(SQLHSTMT stmt, SQLRETURN rc, const CheckFn &check, const WaitFn &wait);
    void fetchBlocks(SQLHSTMT stmt, const CheckFn &check, const WaitFn &wait);
    static SQLRETURN fetchBlocksInto(SQLHSTMT stmt, FetchBuffers &buffers, TResultSnapshot::Data &into);
    static SQLRETURN fetchRowsInto(SQLHSTMT stmt, TResultSnapshot::Data &into);
    static void storeBlock(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present);
    void fetchPieces(SQLHSTMT stmt, const CheckFn &check, const WaitFn &wait);
    static SQLRETURN readPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<char> &out,
                                bool &isNull);
};

// Reads the columns' descriptions; true when every column can be bound for block fetches.
bool TMSQuery::Private::describe(SQLHSTMT stmt, SQLSMALLINT count, const CheckFn &check)
{
    std::vector<TMSColumnDesc> &columns = r().columns;
    std::vector<ColumnStore> &stores = r().stores;
    columns.resize(static_cast<size_t>(count));
    stores.resize(static_cast<size_t>(count));
    bool bindable = true;
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        TMSColumnDesc &c = columns[static_cast<size_t>(i)];
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i + 1), name, SQLSMALLINT(std::size(name)), &nameLength,
                              &c.SqlType, &c.Size, &c.Decimals, &nullable),
              SQL_HANDLE_STMT, stmt);
        nameLength = std::clamp<SQLSMALLINT>(nameLength, 0, SQLSMALLINT(std::size(name) - 1));
        c.Name = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), nameLength);
        c.Nullable = nullable != SQL_NO_NULLS;
        ColumnStore &store = stores[static_cast<size_t>(i)];
        store.kind = kindOf(c);
        store.trim = trimFixedChar && isFixedChar(c.SqlType);
        store.reserve(size_t(rowsLastTime), payloadLastTime.size() == size_t(count) ? payloadLastTime[size_t(i)] : 0);
        if ((store.kind == Kind::Text || store.kind == Kind::Bytes) && (c.Size == 0 || c.Size > SQLULEN(std::max(maxBoundSize, 1))))
            bindable = false;
    }
    return bindable;
}

void TMSQuery::Private::readFirstRows(SQLHSTMT stmt, SQLRETURN rc, const CheckFn &check, const WaitFn &wait)
{
    SQLSMALLINT columnCount = 0;
    if (rc != SQL_NO_DATA)
        check(SQLNumResultCols(stmt, &columnCount), SQL_HANDLE_STMT, stmt);
    while (columnCount == 0) {
        if (wait(stmt, [stmt] { return SQLMoreResults(stmt); }) == SQL_NO_DATA)
            break;
        check(SQLNumResultCols(stmt, &columnCount), SQL_HANDLE_STMT, stmt);
    }
    if (columnCount == 0)
        return;
    if (describe(stmt, columnCount, check))
        fetchBlocks(stmt, check, wait);
    else
        fetchPieces(stmt, check, wait);
    rowsLastTime = r().rows;
    payloadLastTime.clear();
    for (ColumnStore &store : r().stores) {
        store.shrink();
        payloadLastTime.push_back(store.payload());
    }
}

// Every column bound column-wise, a block of rows per fetch.
void TMSQuery::Private::fetchBlocks(SQLHSTMT stmt, const CheckFn &check, const WaitFn &wait)
{
    const std::vector<TMSColumnDesc> &columns = r().columns;
    std::vector<ColumnStore> &stores = r().stores;
    const size_t count = columns.size();
    const auto buffers = std::make_shared<FetchBuffers>();
    std::vector<Binding> &bindings = buffers->bindings;
    bindings.resize(count);
    const SQLULEN block = columnWiseBlocks(stmt);
    SQLULEN &fetched = buffers->fetched;
    std::vector<SQLUSMALLINT> &status = buffers->status;
    status.resize(block);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, stmt);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, stmt);

    for (size_t i = 0; i < count; ++i) {
        Binding &b = bindings[i];
        chooseBinding(b, columns[i], stores[i].kind);
        b.data.resize(size_t(b.elementBytes) * block);
        b.indicators.resize(block);
        check(SQLBindCol(stmt, SQLUSMALLINT(i + 1), b.cType, b.data.data(), b.elementBytes, b.indicators.data()),
              SQL_HANDLE_STMT, stmt);
    }

    // Every block in one call on the driver thread, into the result (shared with the call, so that a
    // fetch given up writes only into what nobody reads any more); the call comes back early with a
    // block's warning, which is raised here, and the fetch goes on.
    const std::shared_ptr<TResultSnapshot> into = result;
    for (;;) {
        const SQLRETURN rc = wait(stmt, [stmt, buffers, into] { return fetchBlocksInto(stmt, *buffers, *into->d); });
        if (buffers->rowError > 0)
            throw EDatabaseError(QStringLiteral("Row %1 of the result could not be read").arg(buffers->rowError));
        if (rc == SQL_NO_DATA)
            break;
    }
}

// On the driver thread: blocks fetched and kept until the end, a warning or an error.
SQLRETURN TMSQuery::Private::fetchBlocksInto(SQLHSTMT stmt, FetchBuffers &buffers, TResultSnapshot::Data &into)
{
    const size_t count = into.columns.size();
    std::vector<SQLULEN> present;
    present.reserve(buffers.status.size());
    for (;;) {
        buffers.fetched = 0;
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return rc;
        // The rows of the block that hold data; then column after column, so that each bound
        // buffer is read from front to back.
        present.clear();
        for (SQLULEN r = 0; r < buffers.fetched; ++r) {
            if (buffers.status[r] == SQL_ROW_NOROW)
                continue;
            if (buffers.status[r] == SQL_ROW_ERROR) {
                buffers.rowError = into.rows + int(r) + 1;
                return SQL_SUCCESS;
            }
            present.push_back(r);
        }
        for (size_t i = 0; i < count; ++i)
            storeBlock(into.stores[i], buffers.bindings[i], present);
        into.rows += int(present.size());
        if (rc == SQL_SUCCESS_WITH_INFO)
            return rc;
    }
}

// A block goes into the column's arrays in one step per array: room is made once for the block and
// each cell is written in place, with the column's kind decided once, not per cell.
void TMSQuery::Private::storeBlock(ColumnStore &store, const Binding &b, const std::vector<SQLULEN> &present)
{
    const size_t base = store.nulls.size();
    store.nulls.resize(base + present.size());
    switch (store.kind) {
    case Kind::Integer:
    case Kind::BigInt:
    case Kind::Boolean:
    case Kind::DateTime:
        storeNumbers(store, b, present, base);
        break;
    case Kind::Real:
        storeReals(store, b, present, base);
        break;
    case Kind::Text:
        storeTexts(store, b, present, base);
        break;
    case Kind::Bytes:
        storeBytes(store, b, present, base);
        break;
    }
}

// One column's value read piece after piece with SQLGetData, for values of any length.
SQLRETURN TMSQuery::Private::readPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<char> &out,
                                        bool &isNull)
{
    out.clear();
    isNull = false;
    const size_t terminator = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
    char piece[4096];
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, cType, piece, sizeof piece, &ind);
        if (rc == SQL_NO_DATA)
            return SQL_SUCCESS;
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return rc;
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            return SQL_SUCCESS;
        }
        // A piece that did not fit fills the buffer (less the terminator) and says so with the warning.
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || size_t(ind) > sizeof piece - terminator);
        const size_t got = more ? sizeof piece - terminator : size_t(ind);
        out.insert(out.end(), piece, piece + got);
        if (!more)
            return SQL_SUCCESS;
    }
}

// Row by row, every column read with SQLGetData: for results with long or unbounded columns.
void TMSQuery::Private::fetchPieces(SQLHSTMT stmt, const CheckFn &, const WaitFn &wait)
{
    // Every row in one call on the driver thread, as for blocks; a warning comes back to be raised.
    const std::shared_ptr<TResultSnapshot> into = result;
    while (wait(stmt, [stmt, into] { return fetchRowsInto(stmt, *into->d); }) != SQL_NO_DATA) {
    }
}

namespace {

bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

} // namespace

// On the driver thread: rows fetched, and each column read with SQLGetData, until the end, a warning of
// a fetch or an error.
SQLRETURN TMSQuery::Private::fetchRowsInto(SQLHSTMT stmt, TResultSnapshot::Data &into)
{
    const size_t count = into.columns.size();
    std::vector<char> buffer;
    for (;;) {
        const SQLRETURN fetch = SQLFetch(stmt);
        if (!ok(fetch))
            return fetch;
        for (size_t i = 0; i < count; ++i) {
            ColumnStore &store = into.stores[i];
            const SQLUSMALLINT column = SQLUSMALLINT(i + 1);
            SQLLEN ind = 0;
            SQLRETURN rc = SQL_SUCCESS;
            switch (store.kind) {
            case Kind::Integer:
            case Kind::BigInt:
            case Kind::Boolean: {
                qint64 v = 0;
                rc = SQLGetData(stmt, column, SQL_C_SBIGINT, &v, sizeof v, &ind);
                if (ok(rc))
                    ind == SQL_NULL_DATA ? store.appendNull() : store.appendNumber(v);
                break;
            }
            case Kind::Real: {
                double v = 0;
                rc = SQLGetData(stmt, column, SQL_C_DOUBLE, &v, sizeof v, &ind);
                if (ok(rc))
                    ind == SQL_NULL_DATA ? store.appendNull() : store.appendReal(v);
                break;
            }
            case Kind::DateTime: {
                SQL_TIMESTAMP_STRUCT ts{};
                rc = SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
                if (ok(rc))
                    ind == SQL_NULL_DATA ? store.appendNull() : store.appendTimestamp(ts);
                break;
            }
            case Kind::Text:
            case Kind::Bytes: {
                bool isNull = false;
                const bool text = store.kind == Kind::Text;
                rc = readPieces(stmt, column, text ? SQL_C_WCHAR : SQL_C_BINARY, buffer, isNull);
                if (!ok(rc))
                    break;
                if (isNull)
                    store.appendNull();
                else if (text)
                    store.appendText(reinterpret_cast<const SQLWCHAR *>(buffer.data()), buffer.size() / sizeof(SQLWCHAR));
                else
                    store.appendBytes(buffer.data(), buffer.size());
                break;
            }
            }
            // The row is not kept: its error ends the reading once it is raised.
            if (!ok(rc))
                return rc;
        }
        ++into.rows;
        if (fetch == SQL_SUCCESS_WITH_INFO)
            return fetch;
    }
}

TMSQuery::TMSQuery(QObject *owner)
    : TDataSet(owner)
    , d(std::make_unique<Private>())
{
}

TMSQuery::~TMSQuery()
{
    if (d->connection)
        d->connection->UnregisterDataSet(this);
}

TMSConnection *TMSQuery::Connection() const
{
    return d->connection;
}

void TMSQuery::SetConnection(TMSConnection *connection)
{
    if (connection == d->connection)
        return;
    Close();
    d->connection = connection;
}

QStringList TMSQuery::SQL() const
{
    if (d->text.isEmpty())
        return {};
    return d->text.split(QStringLiteral("\r\n"));
}

void TMSQuery::SetSQL(const QStringList &lines)
{
    SetSQLText(lines.join(QStringLiteral("\r\n")));
}

QString TMSQuery::SQLText() const
{
    return d->text;
}

void TMSQuery::SetSQLText(const QString &text)
{
    if (text == d->text)
        return;
    Close();
    d->text = text;
}

int TMSQuery::FetchRows() const { return d->fetchRows; }
void TMSQuery::SetFetchRows(int rows) { d->fetchRows = rows; }
bool TMSQuery::FetchAll() const { return d->fetchAll; }
void TMSQuery::SetFetchAll(bool all) { d->fetchAll = all; }
bool TMSQuery::TrimFixedChar() const { return d->trimFixedChar; }
void TMSQuery::SetTrimFixedChar(bool trim) { d->trimFixedChar = trim; }
int TMSQuery::MaxBoundSize() const { return d->maxBoundSize; }
void TMSQuery::SetMaxBoundSize(int size) { d->maxBoundSize = size; }

QString TMSQuery::RewriteOrderBy(const QString &statement, const QString &sortText)
{
    return db::RewriteOrderBy(statement, sortText);
}

void TMSQuery::SetOrderFields(const QString &sortText)
{
    SetSQLText(RewriteOrderBy(d->text, sortText));
}

const std::vector<TMSColumnDesc> &TMSQuery::Columns() const
{
    return d->r().columns;
}

std::shared_ptr<const TResultSnapshot> TMSQuery::Snapshot() const
{
    if (!Active())
        return nullptr;
    return d->result;
}

int TMSQuery::RowCount() const { return d->r().rows; }
int TMSQuery::ColumnCount() const { return static_cast<int>(d->r().columns.size()); }

QString TMSQuery::ColumnName(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return QString();
    return d->r().columns[static_cast<size_t>(column)].Name;
}

QVariant TMSQuery::RowValue(int row, int column) const
{
    if (row < 0 || row >= d->r().rows || column < 0 || column >= ColumnCount())
        return QVariant();
    return d->r().stores[static_cast<size_t>(column)].value(row);
}

// Integers and big integers only: their values are what RowValue gives (the 32-bit kind holds
// nothing wider, its types being at most ten digits); truth values and timestamps are not numbers
// to the filter.
bool TMSQuery::WholeNumberColumn(int column, const qint64 *&values, const quint8 *&nulls) const
{
    if (column < 0 || column >= ColumnCount())
        return false;
    const ColumnStore &store = d->r().stores[static_cast<size_t>(column)];
    if (store.kind != Kind::Integer && store.kind != Kind::BigInt)
        return false;
    if (store.numbers.size() < size_t(d->r().rows) || store.nulls.size() < size_t(d->r().rows))
        return false;
    values = store.numbers.data();
    nulls = store.nulls.data();
    return true;
}

void TMSQuery::InternalClose()
{
    d->clear();
}

void TMSQuery::InternalOpen()
{
    TMSConnection *conn = d->connection;
    if (!conn)
        throw EDatabaseError(QStringLiteral("%1: Connection not defined").arg(objectName()));
    const unsigned reading = ++d->readings;
    if (!conn->Connected()) {
        conn->Open();
        // A new connection tells its listeners, and they may have read this very query already
        // (the main window's refresh does): that reading stands, and when it failed, its failure
        // has had its one entry and box; it is not made a second time.
        if (Active())
            return;
        if (d->readings != reading)
            vcl::Abort();
    }
    // A link lost a moment ago (in the steps that this reading runs inside) has had its one report.
    if (conn->LinkLost())
        vcl::Abort();
    if (!conn->Connected() || conn->Handle() == SQL_NULL_HDBC)
        throw EDatabaseError(QStringLiteral("%1: the connection is not open").arg(objectName()));

    d->clear();
    try {
        // An error that the connection's handler chose to drop still ends the opening, silently.
        const CheckFn check = [conn](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
            rc = conn->Check(rc, type, h);
            if (failed(rc))
                vcl::Abort();
            return rc;
        };
        const WaitFn wait = [conn](SQLHSTMT h, std::function<SQLRETURN()> call) {
            const SQLRETURN rc = conn->Wait(h, std::move(call));
            if (failed(rc))
                vcl::Abort();
            return rc;
        };

        // Freed however the fetch ends.
        TStatementHandle stmt;
        check(stmt.allocate(conn->Handle()), SQL_HANDLE_DBC, conn->Handle());
        SQLHSTMT raw = stmt.get();
        conn->PrepareStatement(raw);

        const auto wide = std::make_shared<std::u16string>(d->text.toStdU16String());
        QElapsedTimer clock;
        clock.start();
        SQLRETURN rc = wait(raw, [raw, wide] {
            return SQLExecDirectW(raw, reinterpret_cast<SQLWCHAR *>(wide->data()), static_cast<SQLINTEGER>(wide->size()));
        });

        d->readFirstRows(raw, rc, check, wait);

        // Whatever follows the rows (further results, messages, an error) is read to the end, so
        // that an error after the last row is not lost.
        for (int i = 0; i < 1000000 && wait(raw, [raw] { return SQLMoreResults(raw); }) != SQL_NO_DATA; ++i) {
        }
        d->r().readMs = clock.elapsed();
    } catch (...) {
        d->clear();
        throw;
    }
}

} // namespace db
