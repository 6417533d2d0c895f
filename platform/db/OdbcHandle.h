#pragma once

#include <sql.h>

#include <utility>

namespace db {

// Connection handles whose call was abandoned while it ran (a cancel that the server never answered):
// until that call returns on the driver thread, nothing may call the driver on them or on their
// statements, which would wait for the driver's lock for as long as the call does. The driver thread
// gives the connection back when the call returns; its statements go with it.
void MarkAbandonedConnection(SQLHANDLE dbc);
void UnmarkAbandonedConnection(SQLHANDLE dbc);
bool IsAbandonedConnection(SQLHANDLE dbc);

// Owns one ODBC handle and gives it back however the scope that holds it ends: a statement is
// closed first (its cursor and pending results go), a connection that logged in is disconnected
// first. Moving hands the ownership on.
template<SQLSMALLINT Type>
class TOdbcHandle
{
public:
    TOdbcHandle() = default;
    ~TOdbcHandle() { reset(); }
    TOdbcHandle(const TOdbcHandle &) = delete;
    TOdbcHandle &operator=(const TOdbcHandle &) = delete;
    TOdbcHandle(TOdbcHandle &&other) noexcept
        : m_handle(std::exchange(other.m_handle, SQLHANDLE(SQL_NULL_HANDLE)))
        , m_parent(std::exchange(other.m_parent, SQLHANDLE(SQL_NULL_HANDLE)))
        , m_connected(std::exchange(other.m_connected, false))
    {
    }
    TOdbcHandle &operator=(TOdbcHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, SQLHANDLE(SQL_NULL_HANDLE));
            m_parent = std::exchange(other.m_parent, SQLHANDLE(SQL_NULL_HANDLE));
            m_connected = std::exchange(other.m_connected, false);
        }
        return *this;
    }

    // A new handle under parent (the environment of a connection, the connection of a statement),
    // after what was held is given back; the driver manager's answer as it gave it.
    SQLRETURN allocate(SQLHANDLE parent)
    {
        reset();
        SQLHANDLE handle = SQL_NULL_HANDLE;
        const SQLRETURN rc = SQLAllocHandle(Type, parent, &handle);
        if (SQL_SUCCEEDED(rc)) {
            m_handle = handle;
            m_parent = parent;
        }
        return rc;
    }

    SQLHANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }

    // A connection handle whose login went through: disconnected before it is freed.
    void setConnected() { m_connected = true; }

    void reset()
    {
        if (m_handle == SQL_NULL_HANDLE)
            return;
        // The driver thread's call gives it back, with its statements.
        if (IsAbandonedConnection(Type == SQL_HANDLE_STMT ? m_parent : m_handle)) {
            m_handle = SQL_NULL_HANDLE;
            m_connected = false;
            return;
        }
        if constexpr (Type == SQL_HANDLE_STMT)
            SQLFreeStmt(m_handle, SQL_CLOSE);
        if (m_connected)
            SQLDisconnect(m_handle);
        SQLFreeHandle(Type, m_handle);
        m_handle = SQL_NULL_HANDLE;
        m_connected = false;
    }

private:
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
    SQLHANDLE m_parent = SQL_NULL_HANDLE;
    bool m_connected = false;
};

using TStatementHandle = TOdbcHandle<SQL_HANDLE_STMT>;
using TConnectionHandle = TOdbcHandle<SQL_HANDLE_DBC>;

} // namespace db
