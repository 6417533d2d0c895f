#pragma once

// A watcher's connection to one server, as the Servers page and the headless exporter both make it:
// the master database, no login dialog (nobody is there to answer one: the watcher logs in with what
// it has, or says why it cannot), the program's driver unless another is named, and the TLS and time
// bounds given. Made, used and destroyed on the watcher's own thread. Widget-free.

#include "LeanProcessList.h"

#include "platform/db/Encryption.h"

#include <QString>

#include <functional>
#include <memory>

namespace db {
class TMSConnection;
}

struct TWatchingConnectionSettings
{
    QString Server;          // a name as the login dialog takes it: host, host,port, host\instance
    bool WindowsAuth = false; // an integrated (Kerberos) login instead of a SQL Server login
    QString Username;        // the SQL Server login
    QString Driver;          // another ODBC driver than the program's own; empty for that one
    db::TEncryption Encryption = db::TEncryption::Default;
    QString CaFile;
    int LoginTimeoutSeconds = 15;
    int QueryTimeoutSeconds = 30;
    // What the sessions show as their program in the server's process list.
    QString ApplicationName;
};

std::unique_ptr<db::TMSConnection> MakeWatchingConnection(const TWatchingConnectionSettings &settings);

// Logs in (the password, for a SQL Server login, set beforehand: the connection wipes it after each
// login) and prepares the session as every watching session is (PrepareWatchingSession). Raises the
// connection's errors.
TWatchedServer OpenWatchingSession(db::TMSConnection &connection, int lockTimeoutMs);

// Closes the connection if it is open; a close that fails leaves nothing to be done, since the next
// login makes a new link.
void CloseWatchingConnection(db::TMSConnection &connection);

// Starts body on a thread of its own, named name, which is deleted when it ends. A watcher's thread
// waits for its server nearly all its life: a small stack is plenty, and a thousand of them stay cheap.
void StartWatchingThread(const QString &name, std::function<void()> body);
