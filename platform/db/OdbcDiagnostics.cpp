#include "OdbcDiagnostics.h"

#include "OdbcText.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

namespace db {

namespace {

// A bound on the records read, for a driver that never says that there are no more: every record
// that ODBC can number (its record numbers are SQLSMALLINTs).
constexpr int kMaxRecords = 32767;

// Takes "[name]" off the front of text when name passes test.
template<typename Test>
bool takePrefix(QString &text, Test test)
{
    if (!text.startsWith(QLatin1Char('[')))
        return false;
    const int close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (!test(QStringView(text).mid(1, close - 1)))
        return false;
    text.remove(0, close + 1);
    return true;
}

} // namespace

QString StripDriverPrefixes(const QString &message)
{
    QString text = message;
    // The driver manager's name, then the vendor's, the component's and the data source's, each once.
    takePrefix(text, [](QStringView n) { return n == u"unixODBC" || n == u"iODBC" || n == u"Microsoft"; });
    takePrefix(text, [](QStringView n) { return n == u"FreeTDS" || n == u"Microsoft" || n == u"unixODBC"; });
    takePrefix(text, [](QStringView n) {
        return n.startsWith(u"ODBC ") || n == u"Driver Manager" || n == u"SQL Server Native Client";
    });
    takePrefix(text, [](QStringView n) { return n == u"SQL Server"; });
    return text;
}

QString VisibleMessageText(QString message)
{
    message.replace(QChar(0), QChar(0x2400)); // SYMBOL FOR NULL
    return message;
}

std::vector<TMSErrorRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<TMSErrorRecord> records;
    if (!handle)
        return records;
    std::vector<SQLWCHAR> text(1024);
    for (int number = 1; number <= kMaxRecords; ++number) {
        const SQLSMALLINT i = static_cast<SQLSMALLINT>(number);
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            // The text did not fit: read the same record again with room for all of it.
            text.resize(std::min<size_t>(static_cast<size_t>(length) + 1, 32767));
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        length = std::min<SQLSMALLINT>(length, static_cast<SQLSMALLINT>(text.size() - 1));
        TMSErrorRecord record;
        record.SQLState = fromWide(state, 5);
        record.NativeError = native;
        // By its length, not up to a terminator: whatever follows a NUL in the text is kept.
        record.Message = VisibleMessageText(StripDriverPrefixes(fromWide(text.data(), length)));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace db
