#pragma once

#include <QString>

namespace db {

// Whether the files that Kerberos reads at a login are of the kind it can read: the configuration
// (KRB5_CONFIG or /etc/krb5.conf), the default ticket cache (KRB5CCNAME, else the configuration's
// default: a FILE: cache, or a DIR: collection and the cache it names), a client keytab
// (KRB5_CLIENT_KTNAME). A FIFO, a device or a socket in their place would hold the login (the driver
// under the login dialog, or the diagnosis after it) for as long as nobody writes to it. Nothing is
// opened until it is known to be a regular file; a file that does not exist is no problem (Kerberos
// says so in its own words). The cause and the mend in one message, or empty when every file is one
// that can be read.
QString KerberosFilesProblem();

} // namespace db
