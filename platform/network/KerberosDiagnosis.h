#pragma once

#include "platform/db/NetworkServices.h"

#include <QString>

namespace db {

// Why an integrated login failed on this computer's side (TKerberosProblem): the default ticket
// cache (KRB5CCNAME honoured) and, when servicePrincipal is given, the KDC asked for a ticket to it,
// as the driver does ("MSSQLSvc/host:port"). Bounded by the Kerberos library's own KDC timeouts.
TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal);

} // namespace db
