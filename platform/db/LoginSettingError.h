#pragma once

#include "MSError.h"

namespace db {

// A connection setting that cannot go to the server as it stands (a server name with characters
// that no server name holds, a password longer than the server takes). It is raised before any
// connection is tried and reported like an error of the login, so it names the field to correct.
class ELoginSettingError : public EMSError
{
public:
    enum TField { fdServer, fdUsername, fdPassword, fdOther };

    ELoginSettingError(TField field, const QString &message)
        : EMSError(message, 0, QStringLiteral("HY000"))
        , m_field(field)
    {
    }

    TField Field() const { return m_field; }

private:
    TField m_field;
};

} // namespace db
