#pragma once

#include "MSError.h"
#include "NetworkServices.h"

#include <vector>

namespace db {

// Whether the driver's records of a failed login say that no server was reached at all (the
// connection was refused or timed out, or the host is unknown): Kerberos took no part then.
bool LoginReachedNoServer(const std::vector<TMSErrorRecord> &records);

// The records of a failed integrated login, as they are shown, with its cause in front: when problem
// names one, its text comes first, followed by the server's own messages (18452, 18456, ...); the
// driver's lines, which only say that the login failed, are left out. Without a cause the records
// stay as they are.
std::vector<TMSErrorRecord> ExplainIntegratedLoginFailure(std::vector<TMSErrorRecord> records,
                                                          const TKerberosProblem &problem);

} // namespace db
