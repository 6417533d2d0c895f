#include "OdbcDriver.h"

#include <QDir>
#include <QFileInfo>

#ifndef ODBC_BUILT_DRIVER
#define ODBC_BUILT_DRIVER "FreeTDS"
#endif

namespace db {

QString BuiltOdbcDriver()
{
    return QStringLiteral(ODBC_BUILT_DRIVER);
}

QString ChooseOdbcDriver(const QString &configured, const QString &built)
{
    if (!configured.isEmpty())
        return configured;
    // A registered name is the driver manager's to resolve; only a file can be found missing here.
    if (!built.isEmpty() && !QDir::isAbsolutePath(built))
        return built;
    const QFileInfo file(built);
    return file.isFile() ? built : QString::fromLatin1(kRegisteredFreeTdsDriver);
}

QString DefaultOdbcDriver()
{
    return ChooseOdbcDriver(QString(), BuiltOdbcDriver());
}

} // namespace db
