#include "SessionBus.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QByteArrayList>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vcl {

namespace {

#if defined(Q_OS_LINUX)
// Where Debian's libdbus runs it from (its build's bindir); any other on the PATH counts too, in case
// another build of the library looks elsewhere.
const char kLauncher[] = "/usr/bin/dbus-launch";

bool executable(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

bool launcherInstalled()
{
    if (executable(kLauncher))
        return true;
    const QByteArrayList folders = qgetenv("PATH").split(':');
    for (const QByteArray &folder : folders) {
        if (!folder.isEmpty() && executable(folder + "/dbus-launch"))
            return true;
    }
    return false;
}

// A D-Bus address value: every byte but the few that may stand as they are is written %XX.
QByteArray escapedAddressValue(const QByteArray &value)
{
    QByteArray out;
    for (const char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '*';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        }
    }
    return out;
}
#endif

} // namespace

TSessionBusPlaces CurrentSessionBusPlaces()
{
    TSessionBusPlaces places;
    places.address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    places.runtimeDir = qgetenv("XDG_RUNTIME_DIR");
#if defined(Q_OS_LINUX)
    places.launcherInstalled = launcherInstalled();
#endif
    return places;
}

QByteArray SessionBusStandInAddress(const TSessionBusPlaces &places)
{
#if defined(Q_OS_LINUX)
    // libdbus takes an empty address for none.
    if (!places.address.isEmpty() || places.launcherInstalled)
        return {};
    // Without a runtime directory libdbus goes straight to the launcher; a relative one is no place
    // the stand-in could name for certain.
    if (!places.runtimeDir.startsWith('/'))
        return {};
    const QByteArray socket = places.runtimeDir + "/bus";
    struct stat st;
    // A socket there may be the bus (libdbus takes it only if it is the user's own; then it is hers).
    if (::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        return {};
    return "unix:path=" + escapedAddressValue(socket);
#else
    // Elsewhere the session bus is found by other means (launchd, the Windows desktop).
    Q_UNUSED(places);
    return {};
#endif
}

TSessionBusLookup::TSessionBusLookup()
{
    const QByteArray standIn = SessionBusStandInAddress(CurrentSessionBusPlaces());
    if (!standIn.isEmpty())
        m_set = qputenv("DBUS_SESSION_BUS_ADDRESS", standIn);
}

TSessionBusLookup::~TSessionBusLookup()
{
    Restore();
}

void TSessionBusLookup::Restore()
{
    if (m_set)
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_set = false;
}

} // namespace vcl
