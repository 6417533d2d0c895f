#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace db {

// What the data access knows of platform/network, the module that speaks to the network beside the
// ODBC driver: this interface, the values it hands back and the loader below. Nothing here links Qt
// Network, OpenSSL or Kerberos; the module (platform/network/NetworkModule.cpp) implements it.

// What a server says about TLS when asked the way the driver asks, found out on a connection of
// its own that sends no login: the PRELOGIN exchange and, when asked for, the TLS handshake with
// the certificate checked. The driver itself gives no reason when a handshake or a certificate
// fails; this is where the reason comes from. It protects nothing by itself: the driver's own
// connection checks the certificate.
struct TEncryptionProbe
{
    bool Answered = false;  // a PRELOGIN answer came
    uint8_t Offer = 0xFF;   // its ENCRYPTION byte (0 off, 1 on, 2 not supported, 3 required)
    bool Handshaken = false;
    QString Protocol;       // "TLSv1.2 ECDHE-..." once handshaken
    QString HandshakeError; // why the handshake failed
    QString CertificateProblem; // why the certificate is not trusted: the reason, its names, its issuer
};

namespace PreloginEncryption {
constexpr uint8_t Off = 0x00;
constexpr uint8_t On = 0x01;
constexpr uint8_t NotSupported = 0x02;
constexpr uint8_t Required = 0x03;
}

// Why an integrated (Windows authentication) login could not be made on this computer's side, and
// what the user can do about it. The driver only says that the login failed; the ticket cache and
// the KDC say why.
struct TKerberosProblem
{
    enum TKind {
        kpNone,           // the ticket is good and the KDC gives a ticket for the server: the server decided
        kpNoTicket,       // no ticket cache, or no ticket in it
        kpExpired,        // the ticket-granting ticket has run out
        kpServiceUnknown, // the realm does not know the server's principal (no SPN registered)
        kpClientUnknown,  // the realm no longer knows the user's principal
        kpKdcUnreachable, // no KDC of the realm answers
        kpClockSkew,      // this computer's clock and the KDC's differ too much
        kpOther,          // any other Kerberos error, in the library's words
    };
    TKind Kind = kpNone;
    QString Text; // the cause and the mend, in one message; empty for kpNone
};

// The SQL Server Browser's port; the driver asks it for the port of a named instance.
constexpr quint16 kBrowserPort = 1434;

// What only a connection needs of the network, of TLS and of Kerberos: the SQL Server Browser's
// answers, the TLS probe, the ticket cache and the KDC. It lives in a module of its own, opened when
// a connection first needs it, so that a start of the program maps and relocates none of those
// libraries (Qt Network, OpenSSL, GSS-API and Kerberos). Each call does what the function of the
// same name in the module's sources does (platform/network: EncryptionProbe.h, KerberosDiagnosis.h,
// KerberosPrincipal.h, ServerBrowser.h, ServerDiscovery.h); none throws.
class INetworkServices
{
public:
    virtual TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool handshake,
                                             const QString &caFile, int timeoutMs) const = 0;
    // Looks at the default ticket cache (KRB5CCNAME honoured) and, when servicePrincipal is given, asks
    // the KDC for a ticket to it, as the driver does ("MSSQLSvc/host:port"). Bounded by the Kerberos
    // library's own KDC timeouts.
    virtual TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal) const = 0;
    // The principal of the default credentials cache; empty when there is no cache or no library.
    virtual QString DefaultKerberosPrincipal() const = 0;
    // Why a Kerberos file that a login reads (the configuration, the ticket cache, a client keytab)
    // cannot be read without waiting for ever: one that is no regular file. Empty when none is. Opens
    // nothing that is not a regular file.
    virtual QString KerberosFilesProblem() const = 0;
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
#define PLATFORM_NETWORK_ENTRY "platform_network_services_v2"
using TNetworkServicesEntry = const INetworkServices *(*)();

// The module beside the running executable (its place relative to the executable is fixed by the
// build), opened at the first call and kept for the rest of the run. Throws EDatabaseError, in words
// for the user, when it is missing, cannot be loaded or lacks its entry point; a later call tries again.
const INetworkServices &NetworkServices();

// Where NetworkServices() looks for the module.
QString NetworkModulePath();
// Another place for the module, relative to the executable's folder, for a program that is installed
// with a copy of its own (a package of its own beside the one of the window). Only before the first
// NetworkServices(); afterwards the module already loaded stays.
void SetNetworkModulePath(const QString &relativeToExecutable);

// Opens the module at path: the services, or EDatabaseError saying why not. Only a regular file is
// opened.
const INetworkServices &LoadNetworkModule(const QString &path);

} // namespace db
