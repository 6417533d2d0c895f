#include "DriverMessages.h"

#include "ServerName.h"

#include <algorithm>
#include <optional>

namespace db {

namespace {

// FreeTDS's own message numbers that the wording below knows.
enum : int {
    kConnectionFailed = 20002, // "Adaptive Server connection failed"
    kConnectTimedOut = 20003,  // "Adaptive Server connection timed out"
    kReadFailed = 20004,       // "Read from the server failed"
    kWriteFailed = 20006,      // "Write to the server failed"
    kUnavailable = 20009,      // "Unable to connect: Adaptive Server is unavailable or does not exist"
    kNotInConfig = 20012,      // "Server name not found in configuration files"
    kUnknownHost = 20013,      // "Unknown host machine name."
    kUnexpectedEof = 20017,    // "Unexpected EOF from the server"
    kBadToken = 20020,         // "Bad token from the server: Datastream processing out of sync"
    kDead = 20047,             // "DBPROCESS is dead or not enabled"
};

bool has(const std::vector<TMSErrorRecord> &records, int native)
{
    return std::any_of(records.begin(), records.end(), [native](const TMSErrorRecord &r) { return r.NativeError == native; });
}

bool hasState(const std::vector<TMSErrorRecord> &records, const char *state)
{
    return std::any_of(records.begin(), records.end(),
                       [state](const TMSErrorRecord &r) { return r.SQLState == QLatin1String(state); });
}

QString seconds(int value)
{
    return QStringLiteral("%1 s").arg(value);
}

// The one line that says what happened to a login, from the driver's lines; none when they say
// nothing that is known.
std::optional<TMSErrorRecord> loginLine(const std::vector<TMSErrorRecord> &driver, const TFailureContext &c)
{
    const std::optional<TServerAddress> address = ParseServerName(c.Server);
    if (hasState(driver, "HYT00") || has(driver, kConnectTimedOut)) {
        const QString bound = c.LoginTimeout > 0 ? QStringLiteral(" (%1)").arg(seconds(c.LoginTimeout)) : QString();
        return TMSErrorRecord{QStringLiteral("HYT00"), 0,
                              QStringLiteral("Login timeout expired%1 connecting to %2").arg(bound, c.Server)};
    }
    if (has(driver, kUnknownHost)) {
        const QString host = address ? address->Host : c.Server;
        return TMSErrorRecord{QStringLiteral("08001"), 0, QStringLiteral("Server %1 not found").arg(host)};
    }
    if (has(driver, kNotInConfig))
        return TMSErrorRecord{QStringLiteral("08001"), 0, QStringLiteral("Server %1 not found").arg(c.Server)};
    if (has(driver, kUnavailable)) {
        if (address && !address->Instance.isEmpty() && address->Port == 0)
            return TMSErrorRecord{QStringLiteral("08001"), 0, UnnamedInstanceText(c.Server, address->Host, address->Instance)};
        return TMSErrorRecord{QStringLiteral("08001"), 0, QStringLiteral("Cannot reach %1: connection refused").arg(c.Server)};
    }
    if (has(driver, kUnexpectedEof) || has(driver, kReadFailed) || has(driver, kWriteFailed)) {
        return TMSErrorRecord{QStringLiteral("08001"), 0,
                              QStringLiteral("The server %1 closed the connection during the login").arg(c.Server)};
    }
    if (has(driver, kConnectionFailed) || has(driver, kBadToken)) {
        // A Windows-authentication login fails here for reasons of its own; the rest answered in
        // something that is not TDS 7.x.
        const QString why = c.Integrated ? QString() : QStringLiteral(": its answer to the login is not TDS 7.x");
        return TMSErrorRecord{QStringLiteral("08001"), 0, QStringLiteral("Connection to %1 failed%2").arg(c.Server, why)};
    }
    return std::nullopt;
}

std::optional<TMSErrorRecord> statementLine(const std::vector<TMSErrorRecord> &driver, const TFailureContext &c)
{
    if (hasState(driver, "HYT00")) {
        const QString bound = c.QueryTimeout > 0 ? QStringLiteral(" (%1)").arg(seconds(c.QueryTimeout)) : QString();
        if (c.LinkLost) {
            return TMSErrorRecord{QStringLiteral("HYT00"), 0,
                                  QStringLiteral("Query timeout expired%1; the server did not answer the cancel "
                                                 "either: the connection to %2 is lost")
                                      .arg(bound, c.Server)};
        }
        return TMSErrorRecord{QStringLiteral("HYT00"), 0, QStringLiteral("Query timeout expired%1").arg(bound)};
    }
    if (c.LinkLost) {
        return TMSErrorRecord{QStringLiteral("08S01"), 0,
                              QStringLiteral("Communication link failure: the connection to %1 is lost").arg(c.Server)};
    }
    return std::nullopt;
}

// What a driver line says without the product it was written for.
QString plainWording(QString text)
{
    text.replace(QStringLiteral("Unable to connect: Adaptive Server is unavailable or does not exist"),
                 QStringLiteral("The server is unavailable or does not exist"));
    text.replace(QStringLiteral("Adaptive Server"), QStringLiteral("Server"));
    return text;
}

bool isGenericLine(const TMSErrorRecord &r)
{
    return (r.SQLState == QLatin1String("08001") && r.NativeError == 0)
        || r.NativeError == kConnectionFailed || r.NativeError == kUnexpectedEof
        || r.SQLState == QLatin1String("HY008"); // "Operation was cancelled": what a timeout does
}

} // namespace

QString UnnamedInstanceText(const QString &server, const QString &host, const QString &instance)
{
    return QStringLiteral("Cannot reach %1: the SQL Server Browser of %2 named no port for instance %3, or did not answer")
        .arg(server, host, instance);
}

bool IsDriverRecord(const TMSErrorRecord &record)
{
    // A PRINT of the server has no number either, but comes as a warning (01000).
    if (record.NativeError == 0)
        return record.SQLState != QLatin1String("01000");
    return record.NativeError >= 20000 && record.NativeError < 20100;
}

std::vector<TMSErrorRecord> WordDriverMessages(std::vector<TMSErrorRecord> records, const TFailureContext &context)
{
    std::vector<TMSErrorRecord> driver;
    bool fromServer = false;
    for (const TMSErrorRecord &r : records) {
        if (IsDriverRecord(r))
            driver.push_back(r);
        else
            fromServer = true;
    }

    std::optional<TMSErrorRecord> line;
    if (!driver.empty()) {
        if (context.Call == TFailureContext::ckLogin)
            line = fromServer ? std::nullopt : loginLine(driver, context);
        else
            line = statementLine(driver, context);
    }

    std::vector<TMSErrorRecord> out;
    bool lineDone = false;
    for (TMSErrorRecord &r : records) {
        if (IsDriverRecord(r)) {
            if (line) {
                // The line stands where the driver's first line stood; the rest it stands for.
                if (!lineDone)
                    out.push_back(*line);
                lineDone = true;
                continue;
            }
            // A login that the server refused says so itself: the driver's lines after its
            // message only say that the connection then ended. Anywhere, the driver's general
            // lines give way to a more specific one.
            if (context.Call == TFailureContext::ckLogin && fromServer)
                continue;
            if (isGenericLine(r) && records.size() > 1)
                continue;
            r.Message = plainWording(r.Message);
            // The driver repeats itself from layer to layer; the server's repeats are its own.
            const bool repeated = std::any_of(out.begin(), out.end(), [&r](const TMSErrorRecord &o) {
                return o.Message == r.Message && o.NativeError == r.NativeError;
            });
            if (repeated)
                continue;
        }
        out.push_back(std::move(r));
    }
    if (out.empty() && !records.empty())
        out.push_back(records.front());
    return out;
}

} // namespace db
