#include "ServerName.h"

#include <QStringList>

#include <algorithm>

namespace db {

namespace {

bool isServerNameChar(QChar c)
{
    if (c.isLetterOrNumber())
        return true;
    switch (c.unicode()) {
    case u'.':
    case u'-':
    case u'_':
    case u'\\':
    case u',':
    case u':':
    case u'[':
    case u']':
        return true;
    default:
        return false;
    }
}

std::optional<TServerAddress> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

bool IsServerNameText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isServerNameChar(c))
            return false;
    }
    return true;
}

std::optional<TServerAddress> ParseServerName(const QString &text, QString *error)
{
    if (text.isEmpty())
        return fail(error, QStringLiteral("No server is given."));
    // A host name is at most 253 characters; with an instance name and a port the text stays short.
    if (text.size() > 300)
        return fail(error, QStringLiteral("The server name is too long (%1 characters).").arg(text.size()));
    if (!IsServerNameText(text)) {
        return fail(error, QStringLiteral("The server name \"%1\" holds characters that a server name cannot hold. "
                                          "Use a host name, \"host,port\" or \"host\\instance\".")
                               .arg(text));
    }

    TServerAddress address;
    QString rest = text;

    const int comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString portText = rest.mid(comma + 1);
        bool ok = false;
        const int port = portText.toInt(&ok);
        const bool digitsOnly = !portText.isEmpty() && portText.size() <= 5
            && std::all_of(portText.begin(), portText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digitsOnly || !ok || port < 1 || port > 65535)
            return fail(error, QStringLiteral("The port in the server name \"%1\" is not a number from 1 to 65535.").arg(text));
        address.Port = port;
        rest = rest.left(comma);
    }

    const int backslash = rest.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.Instance = rest.mid(backslash + 1);
        rest = rest.left(backslash);
        if (address.Instance.isEmpty() || address.Instance.contains(QLatin1Char('\\'))
            || address.Instance.size() > 16) {
            return fail(error, QStringLiteral("The instance name in the server name \"%1\" is not valid.").arg(text));
        }
        for (QChar c : address.Instance) {
            if (c == u':' || c == u'[' || c == u']')
                return fail(error, QStringLiteral("The instance name in the server name \"%1\" is not valid.").arg(text));
        }
    }

    if (rest.isEmpty())
        return fail(error, QStringLiteral("The server name \"%1\" names no host.").arg(text));
    // Brackets only around a whole IPv6 address.
    const bool bracketed = rest.startsWith(QLatin1Char('[')) && rest.endsWith(QLatin1Char(']'));
    const QString inner = bracketed ? rest.mid(1, rest.size() - 2) : rest;
    if (inner.isEmpty() || inner.contains(QLatin1Char('[')) || inner.contains(QLatin1Char(']')))
        return fail(error, QStringLiteral("The host in the server name \"%1\" is not valid.").arg(text));
    if (bracketed && !inner.contains(QLatin1Char(':')))
        return fail(error, QStringLiteral("The host in the server name \"%1\" is not valid.").arg(text));
    if (inner.startsWith(QLatin1Char('-')) || inner.startsWith(QLatin1Char('.')))
        return fail(error, QStringLiteral("The host in the server name \"%1\" is not valid.").arg(text));
    address.Host = rest;
    return address;
}

QString ServerNameText(const TServerAddress &address)
{
    QString text = address.Host;
    if (!address.Instance.isEmpty())
        text += QLatin1Char('\\') + address.Instance;
    if (address.Port > 0)
        text += QLatin1Char(',') + QString::number(address.Port);
    return text;
}

} // namespace db
