#pragma once

#include <QString>

namespace db {

// The name under which the FreeTDS package registers its driver with the driver manager.
inline constexpr const char *kRegisteredFreeTdsDriver = "FreeTDS";

// The FreeTDS driver that the build found (a library path), or the registered name.
QString BuiltOdbcDriver();

// The driver to load: the one configured, else the build's. A driver file of the build that is not
// there at run time (a program installed on another machine, a build tree gone) gives way to the
// registered name, so the driver manager finds FreeTDS where this machine has it.
QString ChooseOdbcDriver(const QString &configured, const QString &built);

// The driver of a connection that was given none.
QString DefaultOdbcDriver();

} // namespace db
