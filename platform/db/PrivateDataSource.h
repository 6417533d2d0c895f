#pragma once

#include "PrivateEnvFile.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {

// A data source that only one login uses: a data source file readable by this user alone, selected
// through ODBCINI while it lives, and deleted with the object. It holds no user name or password.
class TPrivateDataSource
{
public:
    TPrivateDataSource(const QString &name, const std::vector<std::pair<QString, QString>> &entries);

    QString FileName() const { return m_file.FileName(); }

    // A data source name that no configured one shares.
    static QString NewName();

private:
    TPrivateEnvFile m_file;
};

} // namespace db
