#pragma once

// What the secret store asks of the library that speaks to the desktop's store (QtKeychain, and
// through it D-Bus and the Secret Service): one request started, its answer once it ends. The
// library lives in a module of its own, opened at the first request, so that a start of the
// program maps and relocates none of it; TSecretStore (SecretStore.h) is its only caller.

#include "SecretStore.h"

#include <QObject>
#include <QString>

#include <functional>

namespace secrets {

class ISecretJobs
{
public:
    enum TRequest { Read, Write, Remove };
    using TAnswer = std::function<void(TSecretAnswer &answer)>;

    // Starts one request of the store kept under service; secret is what a Write hands over. answer
    // is called once, with the library's answer, on owner's thread when the request ends (never once
    // owner is gone). It may be much later or never: the caller keeps the bound.
    virtual void Start(TRequest request, const QString &service, const QString &key, const QString &secret,
                       QObject *owner, TAnswer answer) const = 0;

protected:
    ~ISecretJobs() = default;
};

// The module's one entry point, by this name; the number changes whenever the interface above does,
// so that a module of another build is refused rather than called wrongly.
#define PLATFORM_SECRETS_ENTRY "platform_secret_jobs_v1"
using TSecretJobsEntry = const ISecretJobs *(*)();

// The module beside the running executable (its place relative to the executable is fixed by the
// build), opened at the first call and kept for the rest of the run; on the thread that asks. Throws
// vcl::Exception, in words for the user, when it is missing, cannot be loaded or lacks its entry;
// a later call tries again.
const ISecretJobs &SecretJobs();

// Where SecretJobs() looks for the module.
QString SecretJobsModulePath();

// Opens the module at path: its requests, or vcl::Exception saying why not. Only a regular file is
// opened.
const ISecretJobs &LoadSecretJobs(const QString &path);

} // namespace secrets
