#include "PrivateEnvFile.h"

#include "DatabaseError.h"

#include <QDir>
#include <QTemporaryFile>

namespace db {

TPrivateEnvFile::TPrivateEnvFile(const char *variable, const QString &namePattern, const QByteArray &text,
                                 const QString &what)
    : m_variable(variable)
    , m_file(std::make_unique<QTemporaryFile>(QDir::temp().filePath(namePattern)))
{
    // QTemporaryFile creates the file with mode 0600, before anything is written to it.
    if (!m_file->open())
        throw EDatabaseError(QStringLiteral("Cannot create a %1 for the login: %2").arg(what, m_file->errorString()));
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (m_file->write(text) != text.size() || !m_file->flush())
        throw EDatabaseError(QStringLiteral("Cannot write the %1 for the login: %2").arg(what, m_file->errorString()));

    m_hadPrevious = qEnvironmentVariableIsSet(m_variable);
    m_previous = qgetenv(m_variable);
    qputenv(m_variable, QFile::encodeName(m_file->fileName()));
}

TPrivateEnvFile::~TPrivateEnvFile()
{
    if (m_hadPrevious)
        qputenv(m_variable, m_previous);
    else
        qunsetenv(m_variable);
    m_file->remove();
}

QString TPrivateEnvFile::FileName() const
{
    return m_file->fileName();
}

} // namespace db
