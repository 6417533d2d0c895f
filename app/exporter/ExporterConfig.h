#pragma once

// What tarnwick-exporter is told to do: the servers it reads, how it logs in to each, its bounds and
// where it listens. Read once at start, from a YAML file (ReadExporterConfig) or from the command
// line's few flags for a single server; either is checked whole before anything is served.

#include "platform/db/Encryption.h"
#include "platform/db/Secret.h"

#include <QString>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A configuration that cannot be used, with where it went wrong ("file:line:column: ..." where there
// is a place) in words for the operator. Never holds a password.
class EConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TExporterServer
{
    QString Name;    // the value of the server label: the operator's name for it
    QString Address; // as the login takes it: host, host,port, host\instance
    std::vector<std::pair<QString, QString>> Labels; // added to every series of this server
    bool WindowsAuth = false;                        // integrated login (Kerberos) instead of a SQL login
    QString User;
    QString PasswordFile;
    db::TSecret Password; // read from PasswordFile at start; in memory only, masked
    db::TEncryption Encryption = db::TEncryption::Default;
    QString CaFile;
};

// Every bound, in milliseconds.
struct TExporterTimeouts
{
    int LoginMs = 10000;     // a login may take this long (whole seconds for the driver)
    int StatementMs = 10000; // a statement of a reading, before it is cancelled (whole seconds)
    int LockMs = 1000;       // how long a reading waits for a lock before its statement fails
    // A scrape that says nothing of its own timeout (no X-Prometheus-Scrape-Timeout-Seconds) gets
    // this one, Prometheus's own default.
    int ScrapeMs = 10000;
    // What a scrape keeps of its timeout for writing its answer: the servers get the rest.
    int ScrapeMarginMs = 500;
};

struct TExporterConfig
{
    QString SourceFile; // the configuration file, empty when the flags alone gave it
    QString ListenAddress = QStringLiteral("127.0.0.1:9636");
    int MaxConcurrentScrapes = 8; // more at once are refused (503) rather than queued
    int RequestMs = 10000;        // a request's head and body must come within this
    QString Driver;               // the ODBC driver, empty for the build's own
    QString Keytab;               // the client keytab of integrated logins, empty for the ticket cache
    TExporterTimeouts Timeouts;
    std::vector<TExporterServer> Servers;
};

// Parses a configuration's text; fileName only names the place in messages. Password files are not
// read yet. Throws EConfigError.
TExporterConfig ParseExporterConfig(const std::string &text, const QString &fileName);

// Reads and parses the file at path, then reads every password file it names (ReadSecretFile) and
// checks the keytab's mode. Throws EConfigError.
TExporterConfig ReadExporterConfig(const QString &path);

// Reads the password files of every server with a SQL login. Throws EConfigError.
void ReadPasswords(TExporterConfig &config);

// Checks a listen address "host:port" (a host name, an IPv4 address, or [an IPv6 address]; port 0 to
// 65535). Returns the host and the port; throws EConfigError naming what is wrong.
std::pair<std::string, int> ParseListenAddress(const QString &address);
