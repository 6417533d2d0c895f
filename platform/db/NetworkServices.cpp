#include "NetworkServices.h"

#include "DatabaseError.h"

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Module.h"

#include <QDir>

#include <mutex>

#ifndef PLATFORM_NETWORK_MODULE
#error "the build names the network module's place relative to the executable (PLATFORM_NETWORK_MODULE)"
#endif

namespace db {

namespace {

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

} // namespace

QString NetworkModulePath()
{
    const std::lock_guard<std::mutex> lock(moduleMutex());
    return vcl::ModulePath(modulePlace());
}

void SetNetworkModulePath(const QString &relativeToExecutable)
{
    const std::lock_guard<std::mutex> lock(moduleMutex());
    modulePlace() = relativeToExecutable;
}

const INetworkServices &LoadNetworkModule(const QString &path)
{
    TNetworkServicesEntry entry = nullptr;
    try {
        entry = reinterpret_cast<TNetworkServicesEntry>(vcl::ModuleEntry(path, PLATFORM_NETWORK_ENTRY));
    } catch (const vcl::Exception &e) {
        throw EDatabaseError(failure(path, e.Message()));
    }
    const INetworkServices *services = entry();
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
        loaded = &LoadNetworkModule(vcl::ModulePath(modulePlace()));
    return *loaded;
}

} // namespace db
