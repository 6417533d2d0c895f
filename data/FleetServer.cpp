#include "FleetServer.h"

#include "platform/db/ConnectionString.h"
#include "platform/db/ServerName.h"

#include <optional>

namespace {

// A group is a heading of the page: one line of readable characters.
constexpr int kMaxGroupLength = 128;

bool isOneReadableLine(const QString &text)
{
    for (QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

} // namespace

QString FleetServerKey(const QString &name)
{
    std::optional<db::TServerAddress> address = db::ParseServerName(name.trimmed());
    if (!address)
        return QString();
    address->Host = address->Host.toLower();
    address->Instance = address->Instance.toUpper();
    if (address->Port == 0 && address->Instance.isEmpty())
        address->Port = 1433;
    return db::ServerNameText(*address);
}

QString FleetServerProblem(const TFleetServer &server)
{
    QString why;
    if (!db::ParseServerName(server.Name, &why))
        return why;
    if (server.Auth == TFleetAuth::Sql) {
        if (server.Username.isEmpty())
            return QStringLiteral("SQL Server authentication needs a login.");
        if (server.Username.size() > db::kMaxLoginTextLength)
            return QStringLiteral("The login is longer than the %1 characters that SQL Server takes.").arg(db::kMaxLoginTextLength);
        if (!isOneReadableLine(server.Username))
            return QStringLiteral("The login holds a control character.");
    }
    if (server.Group.size() > kMaxGroupLength)
        return QStringLiteral("The group name is longer than %1 characters.").arg(kMaxGroupLength);
    if (!isOneReadableLine(server.Group))
        return QStringLiteral("The group name holds a control character or a line break.");
    return QString();
}

QString FleetSecretKey(const TFleetServer &server)
{
    return QStringLiteral("fleet:") + server.Username + QLatin1Char('@') + FleetServerKey(server.Name);
}
