#pragma once

#include "PrivateEnvFile.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {

// A freetds.conf server section that only one login uses, for the settings that FreeTDS's ODBC
// driver takes from its configuration file alone (the CA file, the certificate's host-name check):
// a private file (PrivateEnvFile.h: in memory where the system allows, so that nothing of it is left
// on a disk even when the program is killed), selected through FREETDSCONF while it lives. It holds
// no user name or password.
class TPrivateFreeTdsConfig
{
public:
    TPrivateFreeTdsConfig(const QString &section, const std::vector<std::pair<QString, QString>> &entries);

    QString FileName() const { return m_file.FileName(); }
    std::shared_ptr<const TPrivateFile> File() const { return m_file.File(); }

private:
    TPrivateEnvFile m_file;
};

} // namespace db
