#pragma once

#include <QByteArray>

namespace vcl {

// Where libdbus looks for the desktop's session bus when the program first asks for it: the address
// in DBUS_SESSION_BUS_ADDRESS; else the socket "bus" in XDG_RUNTIME_DIR; else it forks the whole
// process to run dbus-launch, which may find or start a bus for the X11 display. Where none of the
// three can give a bus (a terminal session, a test display), the fork is paid for nothing: the main
// thread then takes a page fault for every page it writes that the fork had shared with the child.
struct TSessionBusPlaces
{
    QByteArray address;            // DBUS_SESSION_BUS_ADDRESS; empty when unset or empty
    QByteArray runtimeDir;         // XDG_RUNTIME_DIR; empty when unset
    bool launcherInstalled = true; // dbus-launch where libdbus runs it from, or on the PATH
};

// The places of this process's environment and file system.
TSessionBusPlaces CurrentSessionBusPlaces();

// The address to hand libdbus instead of its own search, where that search could only end in a fork
// that finds nothing: no address named, nothing but a non-socket (or nothing) at the runtime
// directory's bus, no launcher. It names that very socket, so that libdbus looks where it would have
// looked first, and nowhere else. Empty wherever a bus may be found: there libdbus searches as always.
QByteArray SessionBusStandInAddress(const TSessionBusPlaces &places);

// The stand-in address for the program's first connection to the session bus only. Made at the top
// of main, while the process still has one thread, it sets DBUS_SESSION_BUS_ADDRESS where
// SessionBusStandInAddress gives one; Restore removes it again once the session bus has been asked
// for (libdbus keeps the address it read, and Qt the connection), before the program could start
// anything that would inherit it.
class TSessionBusLookup
{
public:
    TSessionBusLookup();
    ~TSessionBusLookup();
    TSessionBusLookup(const TSessionBusLookup &) = delete;
    TSessionBusLookup &operator=(const TSessionBusLookup &) = delete;

    // Whether the stand-in address was set.
    bool StandsIn() const { return m_set; }
    void Restore();

private:
    bool m_set = false;
};

} // namespace vcl
