#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace db {

// A configuration file that only one login uses: readable by this user alone, selected through an
// environment variable while it lives (the previous value comes back after it), deleted with the
// object. Throws EDatabaseError, naming what the file is for, when it cannot be written.
class TPrivateEnvFile
{
public:
    TPrivateEnvFile(const char *variable, const QString &namePattern, const QByteArray &text, const QString &what);
    ~TPrivateEnvFile();
    TPrivateEnvFile(const TPrivateEnvFile &) = delete;
    TPrivateEnvFile &operator=(const TPrivateEnvFile &) = delete;

    QString FileName() const;

private:
    const char *m_variable;
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_hadPrevious = false;
    QByteArray m_previous;
};

} // namespace db
