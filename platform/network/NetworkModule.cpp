// The network module: what only a connection needs of Qt Network, OpenSSL, GSS-API and Kerberos,
// behind the one entry point that platform/db/NetworkServices.cpp looks up when a login first
// needs it.

#include "EncryptionProbe.h"
#include "KerberosDiagnosis.h"
#include "KerberosFiles.h"
#include "KerberosPrincipal.h"
#include "ServerBrowser.h"
#include "ServerDiscovery.h"

#include "platform/db/NetworkServices.h"

#include <QHostAddress>
#include <QtGlobal>

namespace {

class TModuleServices final : public db::INetworkServices
{
public:
    db::TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool handshake,
                                         const QString &caFile, int timeoutMs) const override
    {
        return db::ProbeEncryption(host, port, clientLevel, handshake, caFile, timeoutMs);
    }
    db::TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal) const override
    {
        return db::DiagnoseIntegratedLogin(servicePrincipal);
    }
    QString DefaultKerberosPrincipal() const override { return db::DefaultKerberosPrincipal(); }
    QString KerberosFilesProblem() const override { return db::KerberosFilesProblem(); }
    int NamedInstancePort(const QString &host, quint16 browserPort, const QString &instance,
                          int timeoutMs) const override
    {
        return db::NamedInstancePort(host, browserPort, instance, timeoutMs);
    }
    QStringList DiscoverServers(const QString &address, quint16 port, int timeoutMs, int maxAnswers) const override
    {
        // A text that is no address switches discovery off rather than sending it somewhere unmeant.
        return db::DiscoverServers(QHostAddress(address), port, timeoutMs, maxAnswers);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const db::INetworkServices *platform_network_services_v2()
{
    static const TModuleServices services;
    return &services;
}
