#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <QTimer>

#include <memory>

namespace secrets {

namespace {

TSecretAnswer answerOf(const QKeychain::Job &job)
{
    TSecretAnswer answer;
    switch (job.error()) {
    case QKeychain::NoError:
        answer.Kind = TSecretAnswer::Done;
        break;
    case QKeychain::EntryNotFound:
        answer.Kind = TSecretAnswer::NotFound;
        break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
        answer.Kind = TSecretAnswer::Refused;
        answer.Reason = job.errorString();
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // Without a session bus or a store on it the library says OtherError ("Could not connect",
        // "Cannot autolaunch D-Bus"): no store answers.
        answer.Kind = TSecretAnswer::Unavailable;
        answer.Reason = job.errorString();
        break;
    }
    return answer;
}

// Answers a request once: from the job's end or from the bound, whichever comes first. The job is
// never deleted from here: the library may still call into it until it ends by itself.
void run(QObject *owner, QKeychain::Job *job, int timeoutMs, TSecretStore::TDone done,
         std::function<void(TSecretAnswer &)> fill = {})
{
    struct TOnce
    {
        TSecretStore::TDone done;
        bool answered = false;
        void answer(const TSecretAnswer &a)
        {
            if (answered)
                return;
            answered = true;
            if (done)
                done(a);
            done = nullptr;
        }
    };
    auto once = std::make_shared<TOnce>();
    once->done = std::move(done);
    // No plain-text file in place of a store that is missing.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, owner, [once, fill](QKeychain::Job *finished) {
        TSecretAnswer answer = answerOf(*finished);
        if (answer.Kind == TSecretAnswer::Done && fill)
            fill(answer);
        once->answer(answer);
        WipeSecret(answer.Secret);
    });
    QTimer::singleShot(timeoutMs, owner, [once, timeoutMs] {
        TSecretAnswer answer;
        answer.Kind = TSecretAnswer::Unavailable;
        answer.Reason = QStringLiteral("the secret store gave no answer within %1 s").arg(timeoutMs / 1000.0, 0, 'g', 3);
        once->answer(answer);
    });
    job->start();
}

} // namespace

void WipeSecret(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

TSecretStore::TSecretStore(const QString &service, QObject *owner)
    : QObject(owner)
    , m_service(service)
{
}

TSecretStore::~TSecretStore() = default;

void TSecretStore::Read(const QString &key, TDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QPointer<QKeychain::ReadPasswordJob> reader(job);
    run(this, job, m_timeoutMs, std::move(done), [reader](TSecretAnswer &answer) {
        if (reader)
            answer.Secret = reader->textData();
    });
}

void TSecretStore::Write(const QString &key, const QString &secret, TDone done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    QString copy = secret;
    job->setTextData(copy);
    WipeSecret(copy);
    run(this, job, m_timeoutMs, std::move(done));
}

void TSecretStore::Remove(const QString &key, TDone done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    run(this, job, m_timeoutMs, [done = std::move(done)](const TSecretAnswer &answer) {
        if (!done)
            return;
        // Nothing under the key is what a removal wants.
        if (answer.Kind == TSecretAnswer::NotFound) {
            TSecretAnswer removed;
            removed.Kind = TSecretAnswer::Done;
            done(removed);
        } else {
            done(answer);
        }
    });
}

} // namespace secrets
