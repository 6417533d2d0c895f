#pragma once

#include <sql.h>

namespace db {

// The process's ODBC environment (ODBC 3), made at first use and kept for the whole run; null when
// the driver manager cannot make one.
SQLHENV OdbcEnvironment();

} // namespace db
