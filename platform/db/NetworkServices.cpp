#include "NetworkServices.h"

#include "DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

#ifndef PLATFORM_NETWORK_MODULE
#error "the build names the network module's place relative to the executable (PLATFORM_NETWORK_MODULE)"
#endif

namespace db {

namespace {

QString executableFolder()
{
#if defined(Q_OS_LINUX)
    // The kernel's word for the running file, not anything that the environment or argv[0] claims;
    // it also holds before the application object exists.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (const QString target = self.canonicalFilePath(); !target.isEmpty())
        return QFileInfo(target).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

QString failure(const QString &path, const QString &why)
{
    return QStringLiteral("No connection can be made: the network module that connections need, %1, %2. "
                          "Reinstall the program.")
        .arg(QDir::toNativeSeparators(path), why);
}

std::mutex &moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString &modulePlace()
{
    static QString place = QStringLiteral(PLATFORM_NETWORK_MODULE);
    return place;
}

QString modulePathOf(const QString &relative)
{
    return QDir::cleanPath(executableFolder() + QLatin1Char('/') + relative);
}

} // namespace

QString NetworkModulePath()
{
    const std::lock_guard<std::mutex> lock(moduleMutex());
    return modulePathOf(modulePlace());
}

void SetNetworkModulePath(const QString &relativeToExecutable)
{
    const std::lock_guard<std::mutex> lock(moduleMutex());
    modulePlace() = relativeToExecutable;
}

const INetworkServices &LoadNetworkModule(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        throw EDatabaseError(failure(path, QStringLiteral("is missing")));
    if (!file.isFile())
        throw EDatabaseError(failure(path, QStringLiteral("is not a regular file")));
    // Never unloaded: what it returns is used for the rest of the run.
    QLibrary library(file.absoluteFilePath());
    if (!library.load())
        throw EDatabaseError(failure(path, QStringLiteral("cannot be loaded (%1)").arg(library.errorString())));
    const auto entry = reinterpret_cast<TNetworkServicesEntry>(library.resolve(PLATFORM_NETWORK_ENTRY));
    const INetworkServices *services = entry ? entry() : nullptr;
    if (!services) {
        throw EDatabaseError(failure(path, QStringLiteral("belongs to another version of the program (it has no %1)")
                                               .arg(QLatin1String(PLATFORM_NETWORK_ENTRY))));
    }
    return *services;
}

const INetworkServices &NetworkServices()
{
    static const INetworkServices *loaded = nullptr;
    const std::lock_guard<std::mutex> lock(moduleMutex());
    if (!loaded)
        loaded = &LoadNetworkModule(modulePathOf(modulePlace()));
    return *loaded;
}

} // namespace db
