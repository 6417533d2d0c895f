#pragma once

#include <QString>

namespace db {

// Why an integrated (Windows authentication) login could not be made on this computer's side, and
// what the user can do about it. The driver only says that the login failed; the ticket cache and
// the KDC say why.
struct TKerberosProblem
{
    enum TKind {
        kpNone,           // the ticket is good and the KDC gives a ticket for the server: the server decided
        kpNoTicket,       // no ticket cache, or no ticket in it
        kpExpired,        // the ticket-granting ticket has run out
        kpServiceUnknown, // the realm does not know the server's principal (no SPN registered)
        kpClientUnknown,  // the realm no longer knows the user's principal
        kpKdcUnreachable, // no KDC of the realm answers
        kpClockSkew,      // this computer's clock and the KDC's differ too much
        kpOther,          // any other Kerberos error, in the library's words
    };
    TKind Kind = kpNone;
    QString Text; // the cause and the mend, in one message; empty for kpNone
};

// Looks at the default ticket cache (KRB5CCNAME honoured) and, when servicePrincipal is given, asks
// the KDC for a ticket to it, as the driver does ("MSSQLSvc/host:port"). Bounded by the Kerberos
// library's own KDC timeouts. In the network module (NetworkServices.h), which the program calls.
TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal);

// The principal under which FreeTDS's driver asks for the server of a login, "MSSQLSvc/HOST:PORT";
// empty when the port is not known before connecting (an instance name without a port).
QString IntegratedServicePrincipal(const QString &server);

} // namespace db
