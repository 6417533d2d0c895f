#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QTemporaryFile;

namespace db {

// A data source that only one login uses: a data source file readable by this user alone, selected
// through ODBCINI while it lives, and deleted with the object. It holds no user name or password.
class TPrivateDataSource
{
public:
    TPrivateDataSource(const QString &name, const std::vector<std::pair<QString, QString>> &entries);
    ~TPrivateDataSource();
    TPrivateDataSource(const TPrivateDataSource &) = delete;
    TPrivateDataSource &operator=(const TPrivateDataSource &) = delete;

    QString FileName() const;

    // A data source name that no configured one shares.
    static QString NewName();

private:
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_hadPrevious = false;
    QByteArray m_previous;
};

} // namespace db
