#include "Encryption.h"

namespace db {

QString LinkProtectionText(TLinkProtection protection, const QString &caFile)
{
    const QString checked = caFile.isEmpty()
                                ? QStringLiteral("the server's certificate was not checked (no CA file)")
                                : QStringLiteral("the server's certificate was checked against %1").arg(caFile);
    switch (protection) {
    case TLinkProtection::Session:
        return QStringLiteral("Encrypted (TLS): the login and every statement; %1.").arg(checked);
    case TLinkProtection::LoginOnly:
        return QStringLiteral("Only the login is encrypted (TLS); statements and results travel in clear; %1.").arg(checked);
    case TLinkProtection::None:
        return QStringLiteral("Not encrypted: the login and every statement travel in clear.");
    case TLinkProtection::Unknown:
        break;
    }
    return QStringLiteral("Encryption unknown: the server's answer was not seen.");
}

} // namespace db
