#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QTemporaryFile;

namespace db {

// A freetds.conf server section that only one login uses, for the settings that FreeTDS's ODBC
// driver takes from its configuration file alone (the CA file, the certificate's host-name check):
// a file readable by this user alone, selected through FREETDSCONF while it lives, deleted with
// the object. It holds no user name or password.
class TPrivateFreeTdsConfig
{
public:
    TPrivateFreeTdsConfig(const QString &section, const std::vector<std::pair<QString, QString>> &entries);
    ~TPrivateFreeTdsConfig();
    TPrivateFreeTdsConfig(const TPrivateFreeTdsConfig &) = delete;
    TPrivateFreeTdsConfig &operator=(const TPrivateFreeTdsConfig &) = delete;

    QString FileName() const;

private:
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_hadPrevious = false;
    QByteArray m_previous;
};

} // namespace db
