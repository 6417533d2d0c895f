#include "SecretStore.h"

#include "SecretJobs.h"

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Module.h"

#include <QDir>
#include <QTimer>

#include <memory>
#include <mutex>

#ifndef PLATFORM_SECRETS_MODULE
#error "the build names the secret store module's place relative to the executable (PLATFORM_SECRETS_MODULE)"
#endif

namespace secrets {

namespace {

// Answers a request once: from the library's answer or from the bound, whichever comes first.
void run(QObject *owner, ISecretJobs::TRequest request, const QString &service, const QString &key,
         const QString &secret, int timeoutMs, TSecretStore::TDone done,
         std::function<void(TSecretAnswer &)> adjust = {})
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
    const ISecretJobs *jobs = nullptr;
    try {
        jobs = &SecretJobs();
    } catch (const vcl::Exception &e) {
        // Said as the request's answer, as soon as the loop runs: an answer never comes inside the call.
        TSecretAnswer missing;
        missing.Kind = TSecretAnswer::Unavailable;
        missing.Reason = e.Message();
        QTimer::singleShot(0, owner, [once, missing] { once->answer(missing); });
        return;
    }
    QTimer::singleShot(timeoutMs, owner, [once, timeoutMs] {
        TSecretAnswer answer;
        answer.Kind = TSecretAnswer::Unavailable;
        answer.Reason = QStringLiteral("the secret store gave no answer within %1 s").arg(timeoutMs / 1000.0, 0, 'g', 3);
        once->answer(answer);
    });
    jobs->Start(request, service, key, secret, owner, [once, adjust = std::move(adjust)](TSecretAnswer &answer) {
        if (adjust)
            adjust(answer);
        once->answer(answer);
    });
}

} // namespace

QString SecretJobsModulePath()
{
    return vcl::ModulePath(QStringLiteral(PLATFORM_SECRETS_MODULE));
}

const ISecretJobs &LoadSecretJobs(const QString &path)
{
    const ISecretJobs *jobs = nullptr;
    try {
        jobs = reinterpret_cast<TSecretJobsEntry>(vcl::ModuleEntry(path, PLATFORM_SECRETS_ENTRY))();
    } catch (const vcl::Exception &e) {
        throw vcl::Exception(QStringLiteral("the secret store's module %1 %2; reinstall the program")
                                 .arg(QDir::toNativeSeparators(path), e.Message()));
    }
    if (!jobs) {
        throw vcl::Exception(QStringLiteral("the secret store's module %1 gave no entry; reinstall the program")
                                 .arg(QDir::toNativeSeparators(path)));
    }
    return *jobs;
}

const ISecretJobs &SecretJobs()
{
    static std::mutex mutex;
    static const ISecretJobs *loaded = nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!loaded)
        loaded = &LoadSecretJobs(SecretJobsModulePath());
    return *loaded;
}

TSecretStore::TSecretStore(const QString &service, QObject *owner)
    : QObject(owner)
    , m_service(service)
{
}

TSecretStore::~TSecretStore() = default;

void TSecretStore::Read(const QString &key, TDone done)
{
    run(this, ISecretJobs::Read, m_service, key, QString(), m_timeoutMs, std::move(done));
}

void TSecretStore::Write(const QString &key, const QString &secret, TDone done)
{
    run(this, ISecretJobs::Write, m_service, key, secret, m_timeoutMs, std::move(done));
}

void TSecretStore::Remove(const QString &key, TDone done)
{
    // Nothing under the key is what a removal wants.
    run(this, ISecretJobs::Remove, m_service, key, QString(), m_timeoutMs, std::move(done), [](TSecretAnswer &answer) {
        if (answer.Kind == TSecretAnswer::NotFound) {
            answer.Kind = TSecretAnswer::Done;
            answer.Reason.clear();
        }
    });
}

} // namespace secrets
