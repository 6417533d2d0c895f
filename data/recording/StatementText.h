#pragma once

#include <QString>

// A head's last statement as the recording keeps it. A statement that may carry a password (a login
// made or changed, an application role set, a linked server's login, a credential, a key opened) is
// replaced by a note saying so, as the server's own traces do; others are cut to a bound.
QString RecordedStatement(const QString &statement);
