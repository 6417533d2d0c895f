#pragma once

#include "MSError.h"

namespace db {

// What a failed login attempt says about where the user should look next.
enum class TLoginFailure {
    NoServer,     // no server answered: the server field is wrong (or the server is down)
    Refused,      // a server answered and refused the user name or password
    BadUsername,  // the user name cannot be sent as it stands
    Other,
};

// FreeTDS reports an unreachable server as SQLSTATE 08001 ("Unable to connect to data source") with
// records such as 20009 (server unavailable), 20012/20013 (unknown server or host) and 20017
// (unexpected end of the connection); Microsoft's driver as 08001 or HYT00 (login timeout). A refused
// login is SQL Server error 18456 or SQLSTATE 28000 with every driver. A refusal wins over the 08001
// record that FreeTDS adds to it.
TLoginFailure ClassifyLoginFailure(const EMSError &error);

} // namespace db
