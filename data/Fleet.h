#pragma once

// The fleet that the Servers page watches: the servers, each on a watch of its own (ServerWatch.h),
// their passwords (the desktop's secret store, or this run's memory where none answers), and what is
// known of each. Lives on the UI thread; the watches tell it what they find through a mailbox that it
// empties once per turn of the event loop, however many reports came.

#include "FleetServer.h"
#include "FleetStatus.h"
#include "ServerWatch.h"

#include "platform/db/Secret.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace secrets {
class TSecretStore;
struct TSecretAnswer;
}

class TFleet : public QObject
{
    Q_OBJECT
public:
    struct TEntry
    {
        int Id = 0;
        TFleetServer Server;
        TFleetStatus Status;
    };

    // Where the passwords are kept, as far as the secret store has said.
    enum TPasswordKeeping {
        KeepingUnknown,  // the store has not answered yet
        KeepingInStore,  // the store keeps them
        KeepingInMemory, // no store answers, or it refused: they are kept for this run only
    };

    // secretService: the name under which the store keeps the passwords; empty: no store is asked,
    // every password is kept for the run only.
    TFleet(const TWatchSettings &settings, const QString &secretService, QObject *owner = nullptr);
    // Ends every watch: at most a few seconds for those still waiting on a server.
    ~TFleet() override;

    // Watches the servers: SQL Server logins get their passwords from the store as it answers.
    void Start(const std::vector<TFleetServer> &servers);

    // Adds a server and starts its watch. A password is kept in the store (or in memory). Returns the
    // new entry's id, or 0 with why not: a name that is no server name, a server watched already.
    int Add(const TFleetServer &server, const std::optional<db::TSecret> &password, QString *why);
    // Ends the server's watch (a reading under way ends within its time-outs, and its result is
    // dropped) and forgets its password, in the store too.
    void Remove(int id);
    // A password for a server's login, for this run and for the store.
    void SetPassword(int id, const db::TSecret &password);
    // The password known for a server (masked), for the main window's login dialog.
    std::optional<db::TSecret> Password(int id) const;

    // When the login or reading of a server under way began, ms since the epoch; 0 when none is.
    qint64 BusySince(int id) const;

    void SetIntervalMs(int ms);
    int IntervalMs() const { return m_intervalMs; }

    const std::vector<TEntry> &Entries() const { return m_entries; }
    const TEntry *Entry(int id) const;
    std::vector<TFleetServer> Servers() const;

    TPasswordKeeping PasswordKeeping() const { return m_keeping; }
    // Why the passwords are kept for this run only, in the store's words; empty otherwise.
    QString KeepingReason() const { return m_keepingReason; }

    // Called on a watch's thread with every good reading (the recording); set before Start.
    void SetRecord(TWatchRecord record) { m_record = std::move(record); }

signals:
    void StatusChanged(int id);
    void EntriesChanged();
    void PasswordKeepingChanged();

private:
    struct TMailbox;
    void StartWatch(TEntry &entry);
    void Deliver();
    void ReadPassword(int id);
    void StorePassword(int id, const db::TSecret &password);
    void StoreAnswered(const secrets::TSecretAnswer &answer, bool writing);
    TEntry *Find(int id);
    TServerWatch *Watch(int id) const;

    TWatchSettings m_settings;
    int m_intervalMs;
    int m_nextId = 1;
    std::vector<TEntry> m_entries;
    std::unordered_map<int, size_t> m_positions;           // id -> place in m_entries
    QHash<QString, int> m_keys;                             // FleetServerKey -> id
    std::unordered_map<int, std::unique_ptr<TServerWatch>> m_watches;
    std::unordered_map<int, db::TSecret> m_passwords; // this run's, by id, masked; overwritten when they go
    // Why a server has no password yet, as the store answered: what its row says while it waits.
    std::unordered_map<int, QString> m_passwordNotes;
    secrets::TSecretStore *m_store = nullptr;
    TPasswordKeeping m_keeping = KeepingUnknown;
    QString m_keepingReason;
    TWatchRecord m_record;
    std::shared_ptr<TMailbox> m_mailbox;
};
