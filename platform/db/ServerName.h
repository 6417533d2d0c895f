#pragma once

#include <QString>

#include <optional>

namespace db {

// A server as a user names it: "host", "host,port", "host\instance" or "host\instance,port".
struct TServerAddress
{
    QString Host;
    QString Instance; // empty for the default instance
    int Port = 0;     // 0 when none is given
};

// Whether text holds only what a server name can hold: letters, digits and . - _ \ , : [ ].
// Nothing else may reach a connection string or a data source file.
bool IsServerNameText(const QString &text);

// Parses a server name; on failure returns nothing and, when error is given, says why in words
// that can be shown to the user.
std::optional<TServerAddress> ParseServerName(const QString &text, QString *error = nullptr);

// The canonical text of an address: "host", "host,port", "host\instance".
QString ServerNameText(const TServerAddress &address);

} // namespace db
