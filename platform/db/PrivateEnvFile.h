#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace db {

// The contents of a configuration file that only one login uses, where a crash or a kill leaves
// nothing behind: on Linux a file in memory (memfd) that the driver opens as /proc/self/fd/N and that
// has no name on any disk; elsewhere a file readable by this user alone, in a folder of this user's
// own, named with the process's id, which a later login of any run removes once that process is
// gone. Shared with the login's call on the driver thread, so that a call given up finds its file
// until it returns.
class TPrivateFile
{
public:
    // Throws EDatabaseError, naming what the file is for, when it cannot be made.
    TPrivateFile(const QString &namePattern, const QByteArray &text, const QString &what);
    ~TPrivateFile();
    TPrivateFile(const TPrivateFile &) = delete;
    TPrivateFile &operator=(const TPrivateFile &) = delete;

    // The name by which the driver opens it.
    QString FileName() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
    bool m_onDisk = false;
};

// A private file, selected through an environment variable while this lives (the previous value comes
// back after it). The environment is the process's: TLoginEnvironment says who may change it when.
class TPrivateEnvFile
{
public:
    TPrivateEnvFile(const char *variable, const QString &namePattern, const QByteArray &text, const QString &what);
    ~TPrivateEnvFile();
    TPrivateEnvFile(const TPrivateEnvFile &) = delete;
    TPrivateEnvFile &operator=(const TPrivateEnvFile &) = delete;

    QString FileName() const { return m_file->FileName(); }
    std::shared_ptr<const TPrivateFile> File() const { return m_file; }

private:
    const char *m_variable;
    std::shared_ptr<TPrivateFile> m_file;
    bool m_hadPrevious = false;
    QByteArray m_previous;
};

} // namespace db
