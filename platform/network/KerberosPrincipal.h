#pragma once

#include <QString>

namespace db {

// The principal of the default credentials cache (KRB5CCNAME honoured), under which FreeTDS's GSSAPI
// login asks; empty when there is no cache or no library.
QString DefaultKerberosPrincipal();

} // namespace db
