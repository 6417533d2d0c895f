#include "PrivateFreeTdsConfig.h"

#include "DatabaseError.h"

#include <QDir>
#include <QTemporaryFile>

namespace db {

namespace {
const char kFreeTdsConf[] = "FREETDSCONF";
}

TPrivateFreeTdsConfig::TPrivateFreeTdsConfig(const QString &section,
                                             const std::vector<std::pair<QString, QString>> &entries)
    : m_file(std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("tarnwick-freetds-XXXXXX.conf"))))
{
    // QTemporaryFile creates the file with mode 0600, before anything is written to it.
    if (!m_file->open())
        throw EDatabaseError(QStringLiteral("Cannot create a driver configuration file for the login: %1").arg(m_file->errorString()));
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text = '[' + section.toUtf8() + "]\n";
    for (const auto &[key, value] : entries)
        text += '\t' + key.toUtf8() + " = " + value.toUtf8() + '\n';
    if (m_file->write(text) != text.size() || !m_file->flush())
        throw EDatabaseError(QStringLiteral("Cannot write the driver configuration file for the login: %1").arg(m_file->errorString()));

    m_hadPrevious = qEnvironmentVariableIsSet(kFreeTdsConf);
    m_previous = qgetenv(kFreeTdsConf);
    qputenv(kFreeTdsConf, QFile::encodeName(m_file->fileName()));
}

TPrivateFreeTdsConfig::~TPrivateFreeTdsConfig()
{
    if (m_hadPrevious)
        qputenv(kFreeTdsConf, m_previous);
    else
        qunsetenv(kFreeTdsConf);
    m_file->remove();
}

QString TPrivateFreeTdsConfig::FileName() const
{
    return m_file->fileName();
}

} // namespace db
