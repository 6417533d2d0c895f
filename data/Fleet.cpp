#include "Fleet.h"

#include "FleetRecording.h"
#include "FleetSettings.h"

#include "platform/secrets/SecretStore.h"
#include "platform/vcl/DescriptorLimit.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

// How long the fleet's end waits for its watches: each gives up its login or statement at once when
// it is stopped, and this is only the bound on a thread that the machine is slow to run.
constexpr int kEndWaitMs = 3000;

} // namespace

// Reports from the watches' threads, kept until the UI thread takes them. Only the latest report of
// each server is kept, and only one delivery is ever queued, so that a thousand watches cost the
// event loop one call per turn, not one per report.
struct TFleet::TMailbox
{
    std::mutex mutex;
    TFleet *receiver = nullptr; // cleared (under mutex) before the fleet goes
    std::unordered_map<int, TFleetStatus> reports;
    bool queued = false;

    void Post(int id, const TFleetStatus &status)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!receiver)
            return;
        reports[id] = status;
        if (queued)
            return;
        queued = true;
        // The receiver cannot go while the mutex is held; a call queued for it that it never took
        // goes with it.
        QMetaObject::invokeMethod(receiver, [fleet = receiver] { fleet->Deliver(); }, Qt::QueuedConnection);
    }

    std::unordered_map<int, TFleetStatus> Take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queued = false;
        return std::exchange(reports, {});
    }
};

TFleet::TFleet(const TWatchSettings &settings, const QString &secretService, QObject *owner)
    : QObject(owner)
    , m_settings(settings)
    , m_intervalMs(kFleetDefaultIntervalSeconds * 1000)
    , m_record(FleetRecordingSink())
    , m_mailbox(std::make_shared<TMailbox>())
{
    m_mailbox->receiver = this;
    // A connection to each server: more than the 1,024 descriptors that a process often gets.
    vcl::RaiseDescriptorLimit();
    if (!secretService.isEmpty()) {
        m_store = new secrets::TSecretStore(secretService, this);
    } else {
        m_keeping = KeepingInMemory;
        m_keepingReason = QStringLiteral("no secret store is used");
    }
}

TFleet::~TFleet()
{
    {
        const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    for (const auto &[id, watch] : m_watches)
        watch->Stop();
    // The watches end side by side; the wait is for all of them together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    for (const auto &[id, watch] : m_watches) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        watch->WaitForEnd(static_cast<int>(std::max<qint64>(0, left.count())));
    }
}

void TFleet::Start(const std::vector<TFleetServer> &servers)
{
    for (const TFleetServer &server : servers) {
        QString why;
        Add(server, std::nullopt, &why);
    }
    for (const TEntry &entry : m_entries) {
        if (entry.Server.Auth == TFleetAuth::Sql)
            ReadPassword(entry.Id);
    }
}

int TFleet::Add(const TFleetServer &given, const std::optional<db::TSecret> &password, QString *why)
{
    TFleetServer server = given;
    server.Name = server.Name.trimmed();
    server.Group = server.Group.trimmed();
    if (const QString problem = FleetServerProblem(server); !problem.isEmpty()) {
        if (why)
            *why = problem;
        return 0;
    }
    const QString key = FleetServerKey(server.Name);
    if (const TEntry *watched = Find(m_keys.value(key))) {
        if (why) {
            *why = watched->Server.Group.isEmpty()
                ? QStringLiteral("%1 is watched already.").arg(watched->Server.Name)
                : QStringLiteral("%1 is watched already, in the group %2.").arg(watched->Server.Name, watched->Server.Group);
        }
        return 0;
    }
    TEntry entry;
    entry.Id = m_nextId++;
    entry.Server = server;
    entry.Status.Reason = QStringLiteral("Not read yet.");
    m_positions[entry.Id] = m_entries.size();
    m_keys.insert(key, entry.Id);
    m_entries.push_back(entry);
    StartWatch(m_entries.back());
    if (password && server.Auth == TFleetAuth::Sql)
        SetPassword(entry.Id, *password);
    emit EntriesChanged();
    return entry.Id;
}

void TFleet::StartWatch(TEntry &entry)
{
    const std::weak_ptr<TMailbox> mailbox = m_mailbox;
    auto report = [mailbox](int id, const TFleetStatus &status) {
        if (const auto box = mailbox.lock())
            box->Post(id, status);
    };
    m_watches[entry.Id] = std::make_unique<TServerWatch>(entry.Id, entry.Server, m_settings, m_intervalMs, report, m_record);
}

TFleet::TEntry *TFleet::Find(int id)
{
    const auto it = m_positions.find(id);
    return it == m_positions.end() ? nullptr : &m_entries[it->second];
}

TServerWatch *TFleet::Watch(int id) const
{
    const auto it = m_watches.find(id);
    return it == m_watches.end() ? nullptr : it->second.get();
}

const TFleet::TEntry *TFleet::Entry(int id) const
{
    return const_cast<TFleet *>(this)->Find(id);
}

std::vector<TFleetServer> TFleet::Servers() const
{
    std::vector<TFleetServer> servers;
    servers.reserve(m_entries.size());
    for (const TEntry &entry : m_entries)
        servers.push_back(entry.Server);
    return servers;
}

void TFleet::Remove(int id)
{
    const TEntry *entry = Find(id);
    if (!entry)
        return;
    const TFleetServer server = entry->Server;
    // The watch is let go at once; its thread ends by itself, and nothing it still finds is taken.
    m_watches.erase(id);
    m_keys.remove(FleetServerKey(server.Name));
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_positions.at(id)));
    m_positions.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_positions[m_entries[i].Id] = i;
    m_passwords.erase(id);
    m_passwordNotes.erase(id);
    if (m_store && server.Auth == TFleetAuth::Sql)
        m_store->Remove(FleetSecretKey(server), [](const secrets::TSecretAnswer &) {});
    FleetServerLost(server.Name);
    emit EntriesChanged();
}

void TFleet::SetPassword(int id, const db::TSecret &password)
{
    const TEntry *entry = Find(id);
    if (!entry || entry->Server.Auth != TFleetAuth::Sql)
        return;
    m_passwords[id] = password;
    if (TServerWatch *watch = Watch(id))
        watch->SetPassword(password);
    StorePassword(id, password);
}

std::optional<db::TSecret> TFleet::Password(int id) const
{
    const auto it = m_passwords.find(id);
    if (it == m_passwords.end())
        return std::nullopt;
    return it->second;
}

qint64 TFleet::BusySince(int id) const
{
    const TServerWatch *watch = Watch(id);
    return watch ? watch->BusySince() : 0;
}

void TFleet::SetIntervalMs(int ms)
{
    m_intervalMs = ms;
    for (const auto &[id, watch] : m_watches)
        watch->SetIntervalMs(ms);
}

void TFleet::Deliver()
{
    for (auto &[id, status] : m_mailbox->Take()) {
        TEntry *entry = Find(id);
        // A report of a server removed since is dropped.
        if (!entry)
            continue;
        entry->Status = status;
        // A watch that waits for its password knows less of why than the store's answer said.
        if (status.State == TFleetState::LoginFailed && !m_passwords.count(id)) {
            if (const auto note = m_passwordNotes.find(id); note != m_passwordNotes.end())
                entry->Status.Reason = note->second;
        }
        emit StatusChanged(id);
    }
}

void TFleet::ReadPassword(int id)
{
    const TEntry *entry = Find(id);
    if (!entry)
        return;
    if (!m_store) {
        TEntry *e = Find(id);
        e->Status.State = TFleetState::LoginFailed;
        e->Status.Reason = QStringLiteral("No password for this run yet: give it with \"Password…\".");
        m_passwordNotes[id] = e->Status.Reason;
        emit StatusChanged(id);
        return;
    }
    const QPointer<TFleet> self(this);
    m_store->Read(FleetSecretKey(entry->Server), [self, id](const secrets::TSecretAnswer &answer) {
        if (!self)
            return;
        self->StoreAnswered(answer, false);
        TEntry *e = self->Find(id);
        // Removed meanwhile, or given a password by the user before the store answered.
        if (!e || self->m_passwords.count(id))
            return;
        if (answer.Kind == secrets::TSecretAnswer::Done) {
            const db::TSecret &password = self->m_passwords[id] = db::TSecret(answer.Secret);
            if (TServerWatch *watch = self->Watch(id))
                watch->SetPassword(password);
            return;
        }
        e->Status.State = TFleetState::LoginFailed;
        e->Status.Reason = answer.Kind == secrets::TSecretAnswer::NotFound
            ? QStringLiteral("The secret store keeps no password for this login: give it with \"Password…\".")
            : QStringLiteral("No password for this run yet (the secret store: %1): give it with \"Password…\".")
                  .arg(answer.Reason);
        self->m_passwordNotes[id] = e->Status.Reason;
        emit self->StatusChanged(id);
    });
}

void TFleet::StorePassword(int id, const db::TSecret &password)
{
    const TEntry *entry = Find(id);
    if (!entry || !m_store)
        return;
    const QPointer<TFleet> self(this);
    // The store takes a text, and keeps it until its job has run: the store's copy is its own to
    // let go (and the bus's); this one is overwritten here when no one else holds it.
    QString plain = password.Reveal().View().toString();
    m_store->Write(FleetSecretKey(entry->Server), plain, [self](const secrets::TSecretAnswer &answer) {
        if (self)
            self->StoreAnswered(answer, true);
    });
    db::WipeText(plain);
}

void TFleet::StoreAnswered(const secrets::TSecretAnswer &answer, bool writing)
{
    using secrets::TSecretAnswer;
    const TPasswordKeeping before = m_keeping;
    const QString reasonBefore = m_keepingReason;
    switch (answer.Kind) {
    case TSecretAnswer::Done:
    case TSecretAnswer::NotFound:
        // A store that refused once is not trusted again in this run on the word of one answer.
        if (m_keeping == KeepingUnknown)
            m_keeping = KeepingInStore;
        break;
    case TSecretAnswer::Refused:
        m_keeping = KeepingInMemory;
        m_keepingReason = writing ? QStringLiteral("the secret store refused to keep a password (%1)").arg(answer.Reason)
                                  : QStringLiteral("the secret store refused to give a password (%1)").arg(answer.Reason);
        break;
    case TSecretAnswer::Unavailable:
        m_keeping = KeepingInMemory;
        m_keepingReason = QStringLiteral("no secret store answers (%1)").arg(answer.Reason);
        break;
    }
    if (m_keeping != before || m_keepingReason != reasonBefore)
        emit PasswordKeepingChanged();
}
