#pragma once

#include <QString>
#include <QStringList>

namespace db {

// The server sections of a freetds.conf text: every "[name]" but "[global]", in file order.
QStringList ParseFreeTdsConfSections(const QString &text);

// The freetds.conf files that FreeTDS reads on this computer: $FREETDSCONF, ~/.freetds.conf and the
// system one, those that exist.
QStringList FreeTdsConfFiles();

// Every server section of those files.
QStringList FreeTdsAliases();

// The ODBC data sources configured for this user and this computer (SQLDataSourcesW).
QStringList OdbcDataSources();

// Whether name (compared without regard to case) is a configured ODBC data source.
bool IsOdbcDataSource(const QString &name);

// Whether name (compared without regard to case) is a server section of the freetds.conf files.
bool IsFreeTdsAlias(const QString &name);

// Whether driver (a library path or a registered name) is FreeTDS's, which alone reads freetds.conf.
bool IsFreeTdsDriver(const QString &driver);

} // namespace db
