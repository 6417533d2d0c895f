#include "RecordingFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

bool existsOrLinks(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name that exists but is no regular file (a folder, a FIFO, a device, a socket) is never opened:
// opening a FIFO would wait for a writer for ever, a device is not ours to write.
QString notRegular(const QString &path)
{
    const QFileInfo info(path);
    if (!existsOrLinks(path))
        return QString();
    if (info.isFile())
        return QString();
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("%1 is a link to nothing.").arg(QDir::toNativeSeparators(path));
    return QStringLiteral("%1 is not a regular file.").arg(QDir::toNativeSeparators(path));
}

QString prepareFolder(const QString &folder, bool ownFolder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder));
    if (!info.exists()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent) || !QDir().mkdir(folder, kOwnerOnlyFolder))
            return QStringLiteral("the folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder));
    } else if (ownFolder && (info.permissions() & kGroupOrOthers)) {
        // The program's own folder, left open to others by an older version or by hand.
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
    return QString();
}

std::atomic<void (*)(const QString &)> s_beforeMade{nullptr};

} // namespace

void SetBeforeRecordingFileIsMade(void (*hook)(const QString &path))
{
    s_beforeMade = hook;
}

QString PrepareRecordingFile(const QString &path, bool ownFolder)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (const QString why = prepareFolder(folder, ownFolder); !why.isEmpty())
        return why;
    for (const QString &name : {path, path + QLatin1String(kCompanions[0]), path + QLatin1String(kCompanions[1]),
                                path + QLatin1String(kCompanions[2])}) {
        if (const QString why = notRegular(name); !why.isEmpty())
            return why;
    }
    QFile file(path);
    bool made = false;
    if (!file.exists()) {
        if (const auto hook = s_beforeMade.load())
            hook(path);
        // Made here, readable by its user alone, before the database library opens it: the library's
        // own files then take the same permissions.
        made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile);
        if (made)
            file.close();
        else if (!existsOrLinks(path))
            return QStringLiteral("%1 cannot be made: %2.").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    if (!made) {
        // There already, or made by another program between the look and the create (two windows that
        // start at once): either way it is an existing file, with every check that one has.
        if (const QString why = notRegular(path); !why.isEmpty())
            return why;
        if (ownFolder && (QFileInfo(path).permissions() & kGroupOrOthers))
            QFile::setPermissions(path, kOwnerOnlyFile);
    }
    if (!QFileInfo(path).isWritable())
        return QStringLiteral("%1 cannot be written.").arg(QDir::toNativeSeparators(path));
    return QString();
}

QString MoveRecordingAside(const QString &path, QString &error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        error = QStringLiteral("%1 cannot be moved aside.").arg(QDir::toNativeSeparators(path));
        return QString();
    }
    for (const char *suffix : kCompanions) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo(companion).isFile())
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    return target;
}

qint64 RecordingFileBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QLatin1String(kCompanions[0])).size();
}
