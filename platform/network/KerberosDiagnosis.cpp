#include "KerberosDiagnosis.h"
#include "KerberosFiles.h"
#include "KeytabDiagnosis.h"

#include <QDateTime>

#include <optional>

#if defined(PLATFORM_HAVE_KRB5)
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>
#endif

namespace db {

namespace {

// The mend: "sign in with kinit ..."; how says whether "again" or "as an account of the realm".
QString signIn(const QString &principal, const QString &how = QString())
{
    return QStringLiteral("sign in%1 with kinit (for example \"kinit %2\") and connect again").arg(how, principal);
}

#if defined(PLATFORM_HAVE_KRB5)

// The ticket cache, what it holds, and what the KDC says of the server's principal.
class TKerberosProbe
{
public:
    TKerberosProbe()
    {
        m_ok = krb5_init_context(&m_context) == 0;
        if (m_ok && krb5_cc_default(m_context, &m_cache) != 0)
            m_cache = nullptr;
    }
    ~TKerberosProbe()
    {
        if (m_client)
            krb5_free_principal(m_context, m_client);
        if (m_cache)
            krb5_cc_close(m_context, m_cache);
        if (m_context)
            krb5_free_context(m_context);
    }
    TKerberosProbe(const TKerberosProbe &) = delete;
    TKerberosProbe &operator=(const TKerberosProbe &) = delete;

    bool ok() const { return m_ok; }
    krb5_context context() const { return m_context; }

    QString cacheName() const
    {
        if (!m_cache)
            return QStringLiteral("(none)");
        const char *type = krb5_cc_get_type(m_context, m_cache);
        const char *name = krb5_cc_get_name(m_context, m_cache);
        return QStringLiteral("%1:%2").arg(QString::fromUtf8(type ? type : "FILE"), QString::fromUtf8(name ? name : ""));
    }

    // The principal of a client keytab stands for the cache's, which holds none.
    void takeClient(const QString &principal)
    {
        if (!m_client && krb5_parse_name(m_context, principal.toUtf8().constData(), &m_client) != 0)
            m_client = nullptr;
    }

    // The cache's principal, or empty when there is no cache or it holds none.
    QString client()
    {
        if (!m_cache || (!m_client && krb5_cc_get_principal(m_context, m_cache, &m_client) != 0)) {
            m_client = nullptr;
            return {};
        }
        return unparse(m_client);
    }

    QString realm() const
    {
        if (!m_client)
            return {};
        const krb5_data *r = krb5_princ_realm(m_context, m_client);
        return QString::fromUtf8(r->data, int(r->length));
    }

    // The end of the ticket-granting ticket of the client's realm: 0 when there is none.
    krb5_timestamp tgtEnd()
    {
        if (!m_client)
            return 0;
        krb5_timestamp end = 0;
        krb5_cc_cursor cursor = nullptr;
        if (krb5_cc_start_seq_get(m_context, m_cache, &cursor) != 0)
            return 0;
        krb5_creds creds;
        while (krb5_cc_next_cred(m_context, m_cache, &cursor, &creds) == 0) {
            const krb5_principal server = creds.server;
            if (krb5_princ_size(m_context, server) == 2) {
                const krb5_data *first = krb5_princ_component(m_context, server, 0);
                if (first->length == 6 && std::string(first->data, 6) == "krbtgt" && creds.times.endtime > end)
                    end = creds.times.endtime;
            }
            krb5_free_cred_contents(m_context, &creds);
        }
        krb5_cc_end_seq_get(m_context, m_cache, &cursor);
        return end;
    }

    krb5_timestamp now() const
    {
        krb5_timestamp t = 0;
        krb5_timeofday(m_context, &t);
        return t;
    }

    QString errorText(krb5_error_code code) const
    {
        const char *message = krb5_get_error_message(m_context, code);
        const QString text = QString::fromUtf8(message ? message : "unknown Kerberos error");
        krb5_free_error_message(m_context, message);
        return text;
    }

private:
    QString unparse(krb5_const_principal principal) const
    {
        char *name = nullptr;
        if (krb5_unparse_name(m_context, principal, &name) != 0)
            return {};
        const QString text = QString::fromUtf8(name);
        krb5_free_unparsed_name(m_context, name);
        return text;
    }

    bool m_ok = false;
    krb5_context m_context = nullptr;
    krb5_ccache m_cache = nullptr;
    krb5_principal m_client = nullptr;
};

// Asks for a ticket to the service as the driver does (GSS-API, the Kerberos mechanism, the default
// credentials); the Kerberos error code of a failure, 0 when a ticket is had.
OM_uint32 serviceTicketError(const QString &service, bool *otherFailure)
{
    *otherFailure = false;
    OM_uint32 minor = 0;
    const QByteArray name = service.toUtf8();
    gss_buffer_desc nameBuffer{size_t(name.size()), const_cast<char *>(name.constData())};
    gss_name_t target = GSS_C_NO_NAME;
    if (GSS_ERROR(gss_import_name(&minor, &nameBuffer, GSS_KRB5_NT_PRINCIPAL_NAME, &target))) {
        *otherFailure = true;
        return minor;
    }
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, target, GSS_C_NO_OID,
                                                 GSS_C_REPLAY_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER,
                                                 nullptr, &output, nullptr, nullptr);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    // The token is never sent: a context that goes unused leaves no trace at the server.
    if (context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&ignored, &context, GSS_C_NO_BUFFER);
    gss_release_name(&ignored, &target);
    if (!GSS_ERROR(major))
        return 0;
    if (minor == 0)
        *otherFailure = true;
    return minor;
}

#endif

QString shownTime(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

#if defined(PLATFORM_HAVE_KRB5)

TKerberosProblem problemOf(TKerberosProblem::TKind kind, const QString &text)
{
    TKerberosProblem problem;
    problem.Kind = kind;
    problem.Text = text;
    return problem;
}

// What the configuration and the ticket cache say, before the KDC is asked: nothing when the cache
// holds a ticket-granting ticket that has not run out.
std::optional<TKerberosProblem> cacheProblem(TKerberosProbe &probe)
{
    if (!probe.ok()) {
        return problemOf(TKerberosProblem::kpOther,
                         QStringLiteral("Windows authentication needs Kerberos, and its configuration cannot be read "
                                        "(KRB5_CONFIG, /etc/krb5.conf): check it and connect again."));
    }
    const QString client = probe.client();
    if (client.isEmpty()) {
        return problemOf(TKerberosProblem::kpNoTicket,
                         QStringLiteral("Windows authentication needs a Kerberos ticket, and there is none in the "
                                        "ticket cache %1: ")
                                 .arg(probe.cacheName())
                             + signIn(QStringLiteral("user@REALM")) + QLatin1Char('.'));
    }
    const krb5_timestamp end = probe.tgtEnd();
    if (end == 0) {
        return problemOf(TKerberosProblem::kpNoTicket,
                         QStringLiteral("The ticket cache %1 of %2 holds no ticket-granting ticket: ")
                                 .arg(probe.cacheName(), client)
                             + signIn(client) + QLatin1Char('.'));
    }
    if (end <= probe.now()) {
        return problemOf(TKerberosProblem::kpExpired,
                         QStringLiteral("The Kerberos ticket of %1 expired at %2: ").arg(client, shownTime(end))
                             + signIn(client, QStringLiteral(" again")) + QLatin1Char('.'));
    }
    return std::nullopt;
}

// Why the KDC gave no ticket for the server's principal: code is its error (other: the library
// refused the request itself).
TKerberosProblem serviceProblem(TKerberosProbe &probe, const QString &servicePrincipal, OM_uint32 code, bool other)
{
    const QString realm = probe.realm();
    const QString client = probe.client();
    switch (code) {
    case OM_uint32(KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN):
        return problemOf(TKerberosProblem::kpServiceUnknown,
                         QStringLiteral("The Kerberos realm %1 does not know the server's principal %2, so no ticket "
                                        "for it can be had: the server's SPN is not registered. Connect by the name "
                                        "under which the server is registered, or ask the domain administrator to "
                                        "register it (setspn -S %2 with the server's service account).")
                             .arg(realm, servicePrincipal));
    case OM_uint32(KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN):
    case OM_uint32(KRB5KDC_ERR_CLIENT_REVOKED):
        return problemOf(TKerberosProblem::kpClientUnknown,
                         QStringLiteral("The Kerberos realm %1 no longer accepts the principal %2 of the ticket cache: ")
                                 .arg(realm, client)
                             + signIn(QStringLiteral("user@") + realm, QStringLiteral(" as an account of the realm"))
                             + QLatin1Char('.'));
    case OM_uint32(KRB5_KDC_UNREACH):
    case OM_uint32(KRB5_REALM_CANT_RESOLVE):
    case OM_uint32(KRB5_REALM_UNKNOWN):
        return problemOf(TKerberosProblem::kpKdcUnreachable,
                         QStringLiteral("No Kerberos KDC of the realm %1 answers, so no ticket for the server can be "
                                        "had: check the network connection to the domain and the realm's KDCs in "
                                        "the Kerberos configuration (krb5.conf), then connect again.")
                             .arg(realm));
    case OM_uint32(KRB5KRB_AP_ERR_SKEW):
        return problemOf(TKerberosProblem::kpClockSkew,
                         QStringLiteral("This computer's clock and the clock of the Kerberos realm %1 differ by more "
                                        "than Kerberos allows (5 minutes by default): set the clock right (for "
                                        "example through NTP) and connect again.")
                             .arg(realm));
    case OM_uint32(KRB5KRB_AP_ERR_TKT_EXPIRED):
        return problemOf(TKerberosProblem::kpExpired, QStringLiteral("The Kerberos ticket of %1 has expired: ").arg(client)
                                                          + signIn(client, QStringLiteral(" again")) + QLatin1Char('.'));
    default:
        return problemOf(TKerberosProblem::kpOther,
                         QStringLiteral("No Kerberos ticket for the server's principal %1 can be had: %2.")
                             .arg(servicePrincipal, other ? QStringLiteral("the Kerberos library refused the request")
                                                          : probe.errorText(krb5_error_code(code))));
    }
}

#endif

} // namespace

TKerberosProblem DiagnoseIntegratedLogin(const QString &servicePrincipal)
{
#if defined(PLATFORM_HAVE_KRB5)
    // Before the library opens anything that could hold it for good.
    if (QString files = KerberosFilesProblem(); !files.isEmpty())
        return {TKerberosProblem::kpOther, files};
    TKerberosProbe probe;
    // An empty cache is no problem by itself where a client keytab gives the library its ticket.
    const TClientKeytab keytab = probe.ok() && probe.client().isEmpty() ? CheckClientKeytab(probe.context()) : TClientKeytab{};
    if (keytab.Problem)
        return *keytab.Problem;
    if (keytab.Present)
        probe.takeClient(keytab.Principal);
    else if (const std::optional<TKerberosProblem> problem = cacheProblem(probe))
        return *problem;
    if (servicePrincipal.isEmpty())
        return {};
    bool other = false;
    const OM_uint32 code = serviceTicketError(servicePrincipal, &other);
    if (code == 0 && !other)
        return {};
    return serviceProblem(probe, servicePrincipal, code, other);
#else
    Q_UNUSED(servicePrincipal);
    TKerberosProblem problem;
    problem.Kind = TKerberosProblem::kpOther;
    problem.Text = QStringLiteral("Windows authentication needs Kerberos, which this build of the program lacks.");
    return problem;
#endif
}

} // namespace db
