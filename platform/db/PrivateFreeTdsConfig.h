#pragma once

#include "PrivateEnvFile.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {

// A freetds.conf server section that only one login uses, for the settings that FreeTDS's ODBC
// driver takes from its configuration file alone (the CA file, the certificate's host-name check):
// a file readable by this user alone, selected through FREETDSCONF while it lives, deleted with
// the object. It holds no user name or password.
class TPrivateFreeTdsConfig
{
public:
    TPrivateFreeTdsConfig(const QString &section, const std::vector<std::pair<QString, QString>> &entries);

    QString FileName() const { return m_file.FileName(); }

private:
    TPrivateEnvFile m_file;
};

} // namespace db
