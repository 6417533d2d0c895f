#pragma once

#include <QString>

namespace db {

// The principal under which FreeTDS's driver asks for the server of a login, "MSSQLSvc/HOST:PORT";
// empty when the port is not known before connecting (an instance name without a port).
QString IntegratedServicePrincipal(const QString &server);

} // namespace db
