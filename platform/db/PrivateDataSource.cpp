#include "PrivateDataSource.h"

#include "DatabaseError.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryFile>

namespace db {

namespace {
const char kOdbcIni[] = "ODBCINI";
}

TPrivateDataSource::TPrivateDataSource(const QString &name, const std::vector<std::pair<QString, QString>> &entries)
    : m_file(std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("tarnwick-odbc-XXXXXX.ini"))))
{
    // QTemporaryFile creates the file with mode 0600, before anything is written to it.
    if (!m_file->open())
        throw EDatabaseError(QStringLiteral("Cannot create a data source file for the login: %1").arg(m_file->errorString()));
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text = '[' + name.toUtf8() + "]\n";
    for (const auto &[key, value] : entries)
        text += key.toUtf8() + " = " + value.toUtf8() + '\n';
    if (m_file->write(text) != text.size() || !m_file->flush())
        throw EDatabaseError(QStringLiteral("Cannot write the data source file for the login: %1").arg(m_file->errorString()));

    m_hadPrevious = qEnvironmentVariableIsSet(kOdbcIni);
    m_previous = qgetenv(kOdbcIni);
    qputenv(kOdbcIni, QFile::encodeName(m_file->fileName()));
}

TPrivateDataSource::~TPrivateDataSource()
{
    if (m_hadPrevious)
        qputenv(kOdbcIni, m_previous);
    else
        qunsetenv(kOdbcIni);
    m_file->remove();
}

QString TPrivateDataSource::FileName() const
{
    return m_file->fileName();
}

QString TPrivateDataSource::NewName()
{
    return QStringLiteral("Tarnwick-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace db
