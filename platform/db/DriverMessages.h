#pragma once

#include "MSError.h"

#include <QString>

#include <vector>

namespace db {

// What a failing call was, so that the driver's own lines can say what happened.
struct TFailureContext
{
    enum TCall { ckLogin, ckStatement };
    TCall Call = ckStatement;
    QString Server;        // as the user named it: "host", "host,port", "host\instance", a data source
    bool Integrated = false;
    int LoginTimeout = 0;  // seconds; 0: none
    int QueryTimeout = 0;  // seconds; 0: none
    bool LinkLost = false; // the driver says that the connection is dead
};

// Whether a record is the driver's (or the driver manager's) rather than the server's: no server
// number and no PRINT's warning state, or one of FreeTDS's own numbers (20000 to 20099).
bool IsDriverRecord(const TMSErrorRecord &record);

// The records of a failed call as the user is shown them. The server's own messages stay word for
// word and in their order. The driver's lines, which FreeTDS words for the product it was first
// written for and repeats from layer to layer ("Unable to connect to data source", "Adaptive Server
// connection failed", "Unexpected EOF from the server" for one refused login), give way to one line
// that says what happened: "Login timeout expired (15 s) connecting to db01", "Cannot reach
// 127.0.0.1,1: connection refused", "Server db01 not found", "Query timeout expired (30 s)". Each
// line keeps the SQLSTATE of the driver's line that it stands for, so that callers can still tell
// kinds of failure apart; no line comes twice.
std::vector<TMSErrorRecord> WordDriverMessages(std::vector<TMSErrorRecord> records, const TFailureContext &context);

// What a login to a named instance says when no SQL Server Browser of the host named its port.
QString UnnamedInstanceText(const QString &server, const QString &host, const QString &instance);

} // namespace db
