#include "SecretFile.h"

#include "ExporterConfig.h"

#include "platform/vcl/RegularFile.h"

#include <QFile>

#include <sys/stat.h>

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

QString ReadPasswordFile(const QString &path)
{
    const QString what = QStringLiteral("The password file");
    QFile file;
    openSecret(file, path, what);
    QByteArray bytes = file.read(kMostPasswordBytes + 1);
    if (bytes.size() > kMostPasswordBytes)
        refuse(what, path, QStringLiteral("is longer than %1 bytes: it holds one password, on one line").arg(kMostPasswordBytes));
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.contains('\n'))
        refuse(what, path, QStringLiteral("has more than one line: it holds one password, on one line"));
    if (bytes.isEmpty())
        refuse(what, path, QStringLiteral("is empty"));
    QString password = QString::fromUtf8(bytes);
    bytes.fill('\0');
    return password;
}
