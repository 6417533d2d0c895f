#include "PrivateEnvFile.h"

#include "DatabaseError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>

namespace db {

namespace {

[[noreturn]] void cannot(const QString &doing, const QString &what, const QString &why)
{
    throw EDatabaseError(QStringLiteral("Cannot %1 a %2 for the login: %3").arg(doing, what, why));
}

#if defined(Q_OS_LINUX)
// A file in memory, or -1 where the kernel has none to give.
int memoryFile(const QString &namePattern)
{
    const int fd = ::memfd_create(QFile::encodeName(namePattern).constData(), MFD_CLOEXEC);
    if (fd >= 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

bool writeAll(int fd, const QByteArray &text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
#endif

// The user's own folder for the files, made readable by the user alone; the files of processes
// that are gone (a crash, a kill) are removed once a run, before the first new one.
QString privateFolder()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("login-files-%1").arg(QString::number(
#if defined(Q_OS_UNIX)
        ::getuid()
#else
        0
#endif
            )));
    static std::once_flag cleared;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::call_once(cleared, [&folder] {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (files.hasNext()) {
            const QString path = files.next();
            const qint64 pid = QFileInfo(path).fileName().section(QLatin1Char('-'), 0, 0).toLongLong();
#if defined(Q_OS_UNIX)
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                QFile::remove(path);
#else
            Q_UNUSED(pid);
#endif
        }
    });
    return folder;
}

} // namespace

TPrivateFile::TPrivateFile(const QString &namePattern, const QByteArray &text, const QString &what)
{
#if defined(Q_OS_LINUX)
    m_fd = memoryFile(namePattern);
    if (m_fd >= 0) {
        if (!writeAll(m_fd, text)) {
            ::close(m_fd);
            cannot(QStringLiteral("write"), what, QString::fromLocal8Bit(strerror(errno)));
        }
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
        return;
    }
#endif
    const QString folder = privateFolder();
    QTemporaryFile file(QDir(folder).filePath(QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
                                              + namePattern));
    file.setAutoRemove(false);
    // QTemporaryFile makes the file with mode 0600 before anything is written to it.
    if (!file.open())
        cannot(QStringLiteral("create"), what, file.errorString());
    m_path = file.fileName();
    m_onDisk = true;
    if (file.write(text) != text.size() || !file.flush()) {
        file.remove();
        cannot(QStringLiteral("write"), what, file.errorString());
    }
}

TPrivateFile::~TPrivateFile()
{
#if defined(Q_OS_UNIX)
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    if (m_onDisk)
        QFile::remove(m_path);
}

TPrivateEnvFile::TPrivateEnvFile(const char *variable, const QString &namePattern, const QByteArray &text,
                                 const QString &what)
    : m_variable(variable)
    , m_file(std::make_shared<TPrivateFile>(namePattern, text, what))
{
    m_hadPrevious = qEnvironmentVariableIsSet(m_variable);
    m_previous = qgetenv(m_variable);
    qputenv(m_variable, QFile::encodeName(m_file->FileName()));
}

TPrivateEnvFile::~TPrivateEnvFile()
{
    if (m_hadPrevious)
        qputenv(m_variable, m_previous);
    else
        qunsetenv(m_variable);
}

} // namespace db
