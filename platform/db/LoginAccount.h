#pragma once

#include <QString>

namespace db {

// The account under which an integrated (Windows authentication) login reaches the server: the
// operating-system user, with the Kerberos principal of the default credentials cache when there
// is one ("alice (alice@EXAMPLE.ORG)"), since that principal is what FreeTDS's GSSAPI login uses.
// Throws EDatabaseError when the network module (NetworkServices.h) cannot be loaded.
QString IntegratedLoginAccount();

// The parts, for tests; the principal is the network module's (NetworkServices().DefaultKerberosPrincipal()).
QString OperatingSystemUser();
QString FormatLoginAccount(const QString &osUser, const QString &principal);

} // namespace db
