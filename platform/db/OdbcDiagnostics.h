#pragma once

#include "MSError.h"

#include <QString>

#include <sql.h>

#include <vector>

namespace db {

// Every diagnostic record of the last call on handle, in the order in which the driver keeps them.
// Message texts lose the driver's bracketed prefixes.
std::vector<TMSErrorRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// "[unixODBC][FreeTDS][SQL Server]Login failed" -> "Login failed": the prefixes that the driver
// manager and the drivers put before a message, so that the server's own text is shown. Only the
// known component names go; a text of the server's that begins with brackets keeps them.
QString StripDriverPrefixes(const QString &message);

// A message as it can be shown and stored: a NUL inside it (a server may send one) becomes the
// visible sign for it, so that no label, box or C string downstream ends the text there.
QString VisibleMessageText(QString message);

} // namespace db
