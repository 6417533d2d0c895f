#pragma once

#include "EncryptionProbe.h"
#include "KerberosDiagnosis.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace db {

// What only a connection needs of the network, of TLS and of Kerberos: the SQL Server Browser's
// answers, the TLS probe, the ticket cache and the KDC. It lives in a module of its own, opened when
// a connection first needs it, so that a start of the program maps and relocates none of those
// libraries (Qt Network, OpenSSL, GSS-API and Kerberos). Each call does what the function of the
// same name in the module's sources does (EncryptionProbe.h, KerberosDiagnosis.h, LoginAccount.h,
// ServerBrowser.h, platform/login/ServerDiscovery.h); none throws.
class INetworkServices
{
public:
    virtual TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool handshake,
                                             const QString &caFile, int timeoutMs) const = 0;
    virtual TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal) const = 0;
    virtual QString DefaultKerberosPrincipal() const = 0;
    // The TCP port that the SQL Server Browser at host:browserPort names for instance, waiting at most
    // timeoutMs: 0 when none named one in time, -1 when host is neither an address nor a name that
    // resolves.
    virtual int NamedInstancePort(const QString &host, quint16 browserPort, const QString &instance,
                                  int timeoutMs) const = 0;
    // The server list's instances found at address (a text; one that is no address finds nothing).
    virtual QStringList DiscoverServers(const QString &address, quint16 port, int timeoutMs,
                                        int maxAnswers) const = 0;

protected:
    ~INetworkServices() = default;
};

// The module's one entry point, by this name; the number changes whenever the interface above does,
// so that a module of another build is refused rather than called wrongly.
#define PLATFORM_NETWORK_ENTRY "platform_network_services_v1"
using TNetworkServicesEntry = const INetworkServices *(*)();

// The module beside the running executable (its place relative to the executable is fixed by the
// build), opened at the first call and kept for the rest of the run. Throws EDatabaseError, in words
// for the user, when it is missing, cannot be loaded or lacks its entry point; a later call tries again.
const INetworkServices &NetworkServices();

// Where NetworkServices() looks for the module.
QString NetworkModulePath();

// Opens the module at path: the services, or EDatabaseError saying why not. Only a regular file is
// opened.
const INetworkServices &LoadNetworkModule(const QString &path);

} // namespace db
