#pragma once

// A plain ODBC connection of a test's own, beside the program's: for other clients of the server
// (a transaction that holds a lock, one that waits for it) and for fetches done the bare way.

#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class BareOdbc
{
public:
    // packetSize 0: the driver's own.
    BareOdbc(const QString &driver, quint16 port, const QString &user, const QString &password,
             const QString &app = QStringLiteral("bare-odbc"), int packetSize = 0)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        const QString text = QStringLiteral("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;UID=%3;PWD=%4;DATABASE=master;"
                                            "TDS_Version=7.4;APP=%5")
                                 .arg(driver)
                                 .arg(port)
                                 .arg(user, password, app)
                             + (packetSize > 0 ? QStringLiteral(";PacketSize=%1").arg(packetSize) : QString());
        const std::u16string wide = text.toStdU16String();
        const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, w(wide), SQLSMALLINT(wide.size()), nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            throw std::runtime_error("connect: " + diag(SQL_HANDLE_DBC, m_dbc));
        m_connected = true;
    }

    ~BareOdbc()
    {
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    BareOdbc(const BareOdbc &) = delete;
    BareOdbc &operator=(const BareOdbc &) = delete;

    SQLHDBC dbc() const { return m_dbc; }

    // Runs a batch and reads all its results; throws with the diagnostics on an error.
    void exec(const QString &statement)
    {
        Stmt s(m_dbc);
        const std::u16string wide = statement.toStdU16String();
        SQLRETURN rc = SQLExecDirectW(s.h, w(wide), SQLINTEGER(wide.size()));
        for (;;) {
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                throw std::runtime_error("exec: " + diag(SQL_HANDLE_STMT, s.h));
            SQLSMALLINT cols = 0;
            SQLNumResultCols(s.h, &cols);
            if (cols > 0) {
                while (SQL_SUCCEEDED(rc = SQLFetch(s.h))) {
                }
                if (rc != SQL_NO_DATA)
                    throw std::runtime_error("fetch: " + diag(SQL_HANDLE_STMT, s.h));
            }
            rc = SQLMoreResults(s.h);
        }
    }

    // The bare way a client reads a whole result: SQLFetch row by row, SQLGetData for every column,
    // each value into a buffer of its type. Returns the number of rows.
    int fetchWithGetData(const QString &statement)
    {
        Stmt s(m_dbc);
        const std::u16string wide = statement.toStdU16String();
        if (!SQL_SUCCEEDED(SQLExecDirectW(s.h, w(wide), SQLINTEGER(wide.size()))))
            throw std::runtime_error("exec: " + diag(SQL_HANDLE_STMT, s.h));
        SQLSMALLINT cols = 0;
        SQLNumResultCols(s.h, &cols);
        std::vector<SQLSMALLINT> types(size_t(cols) + 1);
        for (SQLUSMALLINT c = 1; c <= cols; ++c) {
            SQLLEN type = 0;
            SQLColAttributeW(s.h, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type);
            types[c] = SQLSMALLINT(type);
        }
        int rows = 0;
        SQLWCHAR text[4096];
        SQL_TIMESTAMP_STRUCT ts;
        SQLBIGINT number;
        char bytes[4096];
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(s.h))) {
            for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                SQLLEN ind = 0;
                switch (types[c]) {
                case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_TINYINT: case SQL_BIT:
                    SQLGetData(s.h, c, SQL_C_SBIGINT, &number, sizeof number, &ind);
                    break;
                case SQL_TYPE_TIMESTAMP:
                    SQLGetData(s.h, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
                    break;
                case SQL_BINARY: case SQL_VARBINARY:
                    SQLGetData(s.h, c, SQL_C_BINARY, bytes, sizeof bytes, &ind);
                    break;
                default:
                    SQLGetData(s.h, c, SQL_C_WCHAR, text, sizeof text, &ind);
                    break;
                }
            }
            ++rows;
        }
        if (rc != SQL_NO_DATA)
            throw std::runtime_error("fetch: " + diag(SQL_HANDLE_STMT, s.h));
        while (SQL_SUCCEEDED(SQLMoreResults(s.h))) {
        }
        return rows;
    }

    static std::string diag(SQLSMALLINT type, SQLHANDLE h)
    {
        std::string out;
        for (SQLSMALLINT i = 1; i < 10; ++i) {
            SQLWCHAR state[6] = {}, message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, i, state, &native, message, 1024, &length)))
                break;
            out += QString::fromUtf16(reinterpret_cast<const char16_t *>(message), std::min<int>(length, 1023))
                       .toStdString()
                + "; ";
        }
        return out;
    }

private:
    struct Stmt
    {
        explicit Stmt(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h); }
        ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
        SQLHSTMT h = SQL_NULL_HSTMT;
    };

    static SQLWCHAR *w(const std::u16string &s)
    {
        return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(s.c_str()));
    }

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

} // namespace testsupport
