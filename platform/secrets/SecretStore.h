#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include <string.h>

namespace secrets {

// What the desktop's secret store said to one request.
struct TSecretAnswer
{
    enum TKind {
        Done,        // read: the secret is in Secret; write and remove: done
        NotFound,    // read: the store holds nothing under that key
        Refused,     // the store answered and said no: it is locked, or the user or a policy denied it
        Unavailable, // no store answers: none is running, the session bus is missing, or it gave no answer in time
    };
    TKind Kind = Unavailable;
    QString Secret;
    // Why, in the store's own words where it gave some; empty for Done and NotFound.
    QString Reason;
};

// The desktop's secret store (the Secret Service of GNOME or KDE, the macOS keychain, the Windows
// credential store), one request at a time per store, without ever falling back to a plain file. The
// library that speaks to it is a module opened at the first request (SecretJobs.h); a module that
// cannot be opened answers every request as Unavailable, with the reason. Every
// request is answered exactly once, on the thread that owns the store: with the store's answer, or as
// Unavailable once the bound has passed (an answer that comes later is dropped). Nothing here blocks:
// a store that waits for the user to unlock it costs the bound, never the event loop.
class TSecretStore : public QObject
{
    Q_OBJECT
public:
    using TDone = std::function<void(const TSecretAnswer &answer)>;

    // service: the name under which the secrets are kept (what the store shows the user).
    explicit TSecretStore(const QString &service, QObject *owner = nullptr);
    ~TSecretStore() override;

    // How long a request may go unanswered, in milliseconds (30,000 unless set: long enough for a
    // user to type the password that unlocks a store).
    int TimeoutMs() const { return m_timeoutMs; }
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    void Read(const QString &key, TDone done);
    // The secret is handed to the store and the copies made here are overwritten.
    void Write(const QString &key, const QString &secret, TDone done);
    // A key that holds nothing is removed as well (Done).
    void Remove(const QString &key, TDone done);

private:
    QString m_service;
    int m_timeoutMs = 30000;
};

// Overwrites a text that held a secret before its memory goes back: with explicit_bzero where the C
// library has it, a write that the compiler may not leave out although the memory is let go next.
inline void WipeSecret(QString &text)
{
    if (!text.isEmpty()) {
#if defined(__GLIBC__)
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
#else
        text.fill(QChar(0));
#endif
    }
    text.clear();
}

} // namespace secrets
