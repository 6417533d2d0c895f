#pragma once

#include "Encryption.h"
#include "LoginSettingError.h"
#include "OdbcText.h"
#include "Secret.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {

// What a login needs to know, before anything of it is written for a parser.
struct TLoginRequest
{
    QString Driver;       // a driver library path or a registered driver name
    QString Server;       // as typed: "host", "host,port", "host\instance" (checked here)
    QString DataSource;   // instead of Driver and Server: an ODBC data source configured on the computer
    QString FreeTdsServerName; // instead of Server: a server section of freetds.conf (FreeTDS's SERVERNAME)
    QString Database;
    QString ApplicationName;
    bool Integrated = false; // Windows authentication: the operating system's credentials (Kerberos)
    QString Username;
    TSecret Password;
    // TLS. FreeTDS's driver takes the level in the connection string but the CA file only from its
    // configuration file; other drivers have keywords of their own and no CA file.
    bool FreeTdsDriver = true;
    TEncryption Encryption = TEncryption::Default;
    QString CaFile; // certificates to trust: the server's must chain to one and name the server
};

// The packet size that a login through FreeTDS asks for where the program names the server itself.
extern const int kFreeTdsPacketSize;

// How the login goes to the driver.
//
// The connection string is read by two parsers that disagree: unixODBC reads "}}" inside a braced
// value as one "}" and ends the value at a single "}", and it takes the last "Driver=" that it finds;
// FreeTDS ends a braced value at the first "}" that is followed by ";" and keeps "}}" as two
// characters. A value without "}" reads the same in both when braced, and no value here can reach
// a connection string with a "}" in it. A user name or password that holds "}" therefore does not
// go into a connection string at all: it is passed to SQLConnectW as an argument of its own, with a
// data source that only this login uses and that names the driver, server and database.
struct TLoginPlan
{
    enum TRoute {
        rtConnectionString, // SQLDriverConnectW(ConnectionString)
        rtDataSource,       // SQLConnectW(DataSourceName, Username, Password)
    };

    TRoute Route = rtConnectionString;
    // rtConnectionString: everything but the password, which ConnectionText puts last (when
    // PasswordLast), so that no text of the program's holds a connection string with it.
    QString ConnectionString;
    bool PasswordLast = false;
    // rtDataSource: the data source to connect to; when PrivateEntries is not empty, a private one
    // that must first be written (key, value) to a data source file of its own.
    QString DataSourceName;
    std::vector<std::pair<QString, QString>> PrivateEntries;
    QString Database; // rtDataSource: set as the connection's current catalog before the login
    // When not empty: a server section (named FreeTdsSection) that must first be written to a
    // FreeTDS configuration file of its own, which the connection string or data source names.
    QString FreeTdsSection;
    std::vector<std::pair<QString, QString>> FreeTdsEntries;
    QString Username;
    TSecret Password;
};

// The text that goes to SQLDriverConnectW: the plan's connection string with the password, braced,
// at its end.
TWideText ConnectionText(const TLoginPlan &plan);

// SQL Server takes user names and passwords of at most this many characters; FreeTDS cuts longer
// ones short without a word, which would send something else than was typed.
constexpr int kMaxLoginTextLength = 128;

// Checks every part and builds the plan. Throws ELoginSettingError, naming the field, for anything
// that cannot be passed on unchanged. privateName names the private data source when one is needed.
TLoginPlan BuildLoginPlan(const TLoginRequest &request, const QString &privateName);

// Whether value can stand braced in a connection string and be read back unchanged by every parser.
bool IsBraceSafe(QStringView value);

} // namespace db
