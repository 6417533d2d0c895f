#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Sets DBUS_SESSION_BUS_ADDRESS of this process, once: Qt and GLib keep the first bus they find, so a
// second choice in the same process could not take effect and gives false (ctest runs each case in a
// process of its own; a case that gets false skips).
bool chooseSessionBus(const QString &address);

// A desktop secret store of the test's own: a session bus (dbus-daemon with a configuration of its
// own, listening on a socket in a temporary folder) and GNOME's keyring daemon on it, its keyrings in
// that folder. Both are children of the test that end with it; the destructor ends them by their PIDs.
// Every wait is bounded; a daemon that does not come up throws.
class SecretService
{
public:
    enum TKeyring {
        Unlocked, // the login keyring made and unlocked with a password given on the daemon's input
        None,     // no keyring at all: a store that must ask the user to make one
    };

    explicit SecretService(TKeyring keyring = Unlocked);
    ~SecretService();
    SecretService(const SecretService &) = delete;
    SecretService &operator=(const SecretService &) = delete;

    // The bus's address, as DBUS_SESSION_BUS_ADDRESS takes it.
    QString address() const { return m_address; }
    // Sets DBUS_SESSION_BUS_ADDRESS of this process to the bus (chooseSessionBus).
    bool useInThisProcess() const;
    // Where the daemon keeps its keyrings (files it writes, not the program).
    QString keyringFolder() const;
    qint64 keyringPid() const;

    // Locks the login keyring, as the desktop does after a while or on the user's word.
    bool lock();
    // Stops the keyring daemon without ending it (SIGSTOP): a store that never answers. resume() undoes it.
    void freeze();
    void resume();

private:
    void startBus();
    void startKeyring(TKeyring keyring);
    bool waitForName(const QString &name, int ms);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    bool m_frozen = false;
};

} // namespace testsupport
