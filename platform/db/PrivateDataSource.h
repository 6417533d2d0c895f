#pragma once

#include "PrivateEnvFile.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {

// A data source that only one login uses: a private data source file (PrivateEnvFile.h: in memory
// where the system allows, so that nothing of it is left on a disk even when the program is killed),
// selected through ODBCINI while it lives. It holds no user name or password.
class TPrivateDataSource
{
public:
    TPrivateDataSource(const QString &name, const std::vector<std::pair<QString, QString>> &entries);

    QString FileName() const { return m_file.FileName(); }
    std::shared_ptr<const TPrivateFile> File() const { return m_file.File(); }

    // A data source name that no configured one shares.
    static QString NewName();

private:
    TPrivateEnvFile m_file;
};

} // namespace db
