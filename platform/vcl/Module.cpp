#include "Module.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace vcl {

QString ExecutableFolder()
{
#if defined(Q_OS_LINUX)
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (const QString target = self.canonicalFilePath(); !target.isEmpty())
        return QFileInfo(target).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

QString ModulePath(const QString &relativeToExecutable)
{
    if (QDir::isAbsolutePath(relativeToExecutable))
        return QDir::cleanPath(relativeToExecutable);
    return QDir::cleanPath(ExecutableFolder() + QLatin1Char('/') + relativeToExecutable);
}

QFunctionPointer ModuleEntry(const QString &path, const char *entryName)
{
    const QFileInfo file(path);
    if (!file.exists())
        throw Exception(QStringLiteral("is missing"));
    if (!file.isFile())
        throw Exception(QStringLiteral("is not a regular file"));
    // Never unloaded: what it returns is used for the rest of the run.
    QLibrary library(file.absoluteFilePath());
    if (!library.load())
        throw Exception(QStringLiteral("cannot be loaded (%1)").arg(library.errorString()));
    const QFunctionPointer entry = library.resolve(entryName);
    if (!entry)
        throw Exception(QStringLiteral("belongs to another version of the program (it has no %1)").arg(QLatin1String(entryName)));
    return entry;
}

} // namespace vcl
