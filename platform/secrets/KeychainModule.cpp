// The secret store's module: each request is a QtKeychain job. Only its entry point is exported.

#include "SecretJobs.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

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

QKeychain::Job *jobFor(ISecretJobs::TRequest request, const QString &service, const QString &key,
                       const QString &secret)
{
    QKeychain::Job *job = nullptr;
    switch (request) {
    case ISecretJobs::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case ISecretJobs::Write: {
        auto *writer = new QKeychain::WritePasswordJob(service);
        QString copy = secret;
        writer->setTextData(copy);
        WipeSecret(copy);
        job = writer;
        break;
    }
    case ISecretJobs::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    // No plain-text file in place of a store that is missing.
    job->setInsecureFallback(false);
    // Never deleted from here: the library may still call into a job until it ends by itself.
    job->setAutoDelete(true);
    return job;
}

class TKeychainJobs final : public ISecretJobs
{
public:
    void Start(TRequest request, const QString &service, const QString &key, const QString &secret, QObject *owner,
               TAnswer answer) const override
    {
        QKeychain::Job *job = jobFor(request, service, key, secret);
        QObject::connect(job, &QKeychain::Job::finished, owner, [answer = std::move(answer)](QKeychain::Job *finished) {
            TSecretAnswer result = answerOf(*finished);
            if (result.Kind == TSecretAnswer::Done) {
                if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    result.Secret = reader->textData();
            }
            answer(result);
            WipeSecret(result.Secret);
        });
        job->start();
    }
};

} // namespace

} // namespace secrets

extern "C" Q_DECL_EXPORT const secrets::ISecretJobs *platform_secret_jobs_v1()
{
    static const secrets::TKeychainJobs jobs;
    return &jobs;
}
