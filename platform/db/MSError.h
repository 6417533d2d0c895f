#pragma once

#include "DatabaseError.h"

#include <QString>
#include <vector>

namespace db {

// One diagnostic record of an ODBC call, in the order in which the server and driver gave them.
struct TMSErrorRecord
{
    QString SQLState;
    int NativeError = 0;
    QString Message;
};

// An error or a set of informational messages of the connection. Message() joins the texts of
// every record with line breaks.
class EMSError : public EDatabaseError
{
public:
    explicit EMSError(std::vector<TMSErrorRecord> records);
    EMSError(const QString &message, int nativeError, const QString &sqlState);

    const std::vector<TMSErrorRecord> &Records() const { return m_records; }
    // The first record's native error number and SQLSTATE.
    int ErrorCode() const;
    QString SQLState() const;
    // No server answered (the native error number is 17 or less, as for a server that cannot be reached).
    bool IsServerUnreachable() const;
    // The server refused the login (SQL Server error 18456, or SQLSTATE 28000).
    bool IsAuthenticationFailure() const;
    // The error is the loss of the link to the server: the connection has written its entry and
    // closes (or has closed). Whoever shows errors of its own in a pane lets this one go on, so that
    // the incident gets the one box it is due where a user's command met it.
    bool LinkLost() const { return m_linkLost; }
    void SetLinkLost(bool lost) { m_linkLost = lost; }

private:
    std::vector<TMSErrorRecord> m_records;
    bool m_linkLost = false;
};

} // namespace db
