#pragma once

#include "platform/db/NetworkServices.h"

#include <QString>

#include <optional>

#if defined(PLATFORM_HAVE_KRB5)
#include <krb5.h>

namespace db {

// The client keytab (KRB5_CLIENT_KTNAME, else the configuration's default_client_keytab_name), looked
// at when the ticket cache holds no ticket. The Kerberos library then takes a ticket with the
// keytab's first key by itself, as "kinit -k" does, so an empty cache is no problem by itself where
// there is such a keytab; where there is one that gives no ticket, it is why the login failed.
struct TClientKeytab
{
    bool Present = false; // a client keytab that the library would use
    QString Principal;    // whose key comes first in it: the principal the library logs in as
    // Why no ticket can be had with it, where the keytab itself is why: unreadable, empty, a key the
    // realm has changed since, a principal the realm does not know. Other failures (no KDC, clocks
    // apart) are the KDC's, found as for a ticket cache.
    std::optional<TKerberosProblem> Problem;
};

// Opens the keytab only once KerberosFilesProblem() has found it a regular file or nothing at all.
// Asks the KDC (bounded by the library's own KDC timeouts); what it gets is not kept.
TClientKeytab CheckClientKeytab(krb5_context context);

} // namespace db

#endif
