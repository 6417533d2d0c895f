// Connects to the session bus as the program's start does and says what came of it:
//   connected=0|1 forks=N address=VALUE|(unset)
// forks counts every fork of the process until then; address is DBUS_SESSION_BUS_ADDRESS afterwards.
// With --plain the program's lookup is left out, as a control of what libdbus does on its own.
#include "platform/vcl/BesideThread.h"
#include "platform/vcl/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
std::atomic<int> forks{0};
}

int main(int argc, char *argv[])
{
    pthread_atfork([] { ++forks; }, nullptr, nullptr);
    const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    std::unique_ptr<vcl::TSessionBusLookup> lookup;
    if (!plain)
        lookup = std::make_unique<vcl::TSessionBusLookup>();
    QCoreApplication app(argc, argv);
    bool connected = false;
    vcl::TBesideThread bus([&] { connected = QDBusConnection::sessionBus().isConnected(); });
    bus.Join();
    if (lookup)
        lookup->Restore();
    // Asked again, as Qt's accessibility bridge does later: the same connection, no new search.
    connected = connected && QDBusConnection::sessionBus().isConnected();
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::printf("connected=%d forks=%d address=%s\n", connected ? 1 : 0, forks.load(), address ? address : "(unset)");
    return 0;
}
