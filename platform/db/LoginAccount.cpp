#include "LoginAccount.h"

#include "NetworkServices.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>
#endif

namespace db {

QString OperatingSystemUser()
{
#if defined(Q_OS_UNIX)
    // The real user, not a name that the environment claims.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    QString name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name;
}

QString FormatLoginAccount(const QString &osUser, const QString &principal)
{
    if (principal.isEmpty())
        return osUser;
    if (osUser.isEmpty())
        return principal;
    return QStringLiteral("%1 (%2)").arg(osUser, principal);
}

QString IntegratedLoginAccount()
{
    return FormatLoginAccount(OperatingSystemUser(), NetworkServices().DefaultKerberosPrincipal());
}

} // namespace db
