#include "SecretFile.h"

#include "ExporterConfig.h"

#include "platform/db/SecretMemory.h"
#include "platform/vcl/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A password is a line, never a document: more than this is some other file named by mistake.
constexpr qint64 kMostPasswordBytes = 4096;
// Keys of every kind for a few principals and their last versions: far below this.
constexpr qint64 kMostKeytabBytes = 1024 * 1024;

[[noreturn]] void refuse(const QString &what, const QString &path, const QString &why)
{
    throw EConfigError((what + QLatin1Char(' ') + path + QLatin1Char(' ') + why).toStdString());
}

QString modeText(mode_t mode)
{
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

// Opens the file and checks its mode on what was opened, so nothing can be put in its place between.
void openSecret(QFile &file, const QString &path, const QString &what)
{
    if (path.isEmpty())
        throw EConfigError((what + QStringLiteral(" is not named")).toStdString());
    QString why;
    if (!vcl::OpenRegularFile(file, path, &why)) {
        if (!QFileInfo::exists(path))
            refuse(what, path, QStringLiteral("is missing"));
        refuse(what, path, QStringLiteral("cannot be read: ") + why);
    }
    struct stat status = {};
    if (fstat(file.handle(), &status) != 0)
        refuse(what, path, QStringLiteral("cannot be read"));
    const mode_t permissions = status.st_mode & 07777;
    if (permissions != 0600 && permissions != 0400) {
        refuse(what, path,
               QStringLiteral("has mode %1; it must be 0600 or 0400 (readable by its owner alone): chmod 600 %2")
                   .arg(modeText(status.st_mode), path));
    }
}

} // namespace

void CheckSecretFile(const QString &path, const QString &what)
{
    QFile file;
    openSecret(file, path, what);
}

void CheckKeytabFile(const QString &path)
{
    const QString what = QStringLiteral("The keytab");
    QFile file;
    openSecret(file, path, what);
    if (file.size() > kMostKeytabBytes)
        refuse(what, path, QStringLiteral("is larger than any keytab (%1 bytes): another file named by mistake?").arg(file.size()));
}

namespace {

// The file's bytes, at most bytes.Size(), read past QFile's own buffer (which would keep a copy
// after the file is closed). A regular file: each read returns at once.
size_t readAll(QFile &file, const db::TSecretBytes &bytes)
{
    size_t size = 0;
    while (size < bytes.Size()) {
        const ssize_t got = ::read(file.handle(), bytes.Data() + size, bytes.Size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += size_t(got);
    }
    return size;
}

} // namespace

db::TSecret ReadPasswordFile(const QString &path)
{
    const QString what = QStringLiteral("The password file");
    QFile file;
    openSecret(file, path, what);
    const db::TSecretBytes bytes(kMostPasswordBytes + 1);
    size_t size = readAll(file, bytes);
    if (size > size_t(kMostPasswordBytes))
        refuse(what, path, QStringLiteral("is longer than %1 bytes: it holds one password, on one line").arg(kMostPasswordBytes));
    const QByteArrayView line(bytes.Data(), qsizetype(size));
    if (line.endsWith('\n'))
        --size;
    if (size > 0 && bytes.Data()[size - 1] == '\r')
        --size;
    if (QByteArrayView(bytes.Data(), qsizetype(size)).contains('\n'))
        refuse(what, path, QStringLiteral("has more than one line: it holds one password, on one line"));
    if (size == 0)
        refuse(what, path, QStringLiteral("is empty"));
    QString text = QString::fromUtf8(bytes.Data(), qsizetype(size));
    db::TSecret password(text);
    db::WipeText(text);
    return password;
}
