#include "KeytabDiagnosis.h"

#if defined(PLATFORM_HAVE_KRB5)

#include <QByteArray>

#include <sys/stat.h>

namespace db {

namespace {

QString libraryText(krb5_context context, krb5_error_code code)
{
    const char *message = krb5_get_error_message(context, code);
    const QString text = QString::fromUtf8(message ? message : "unknown Kerberos error");
    krb5_free_error_message(context, message);
    return text;
}

TKerberosProblem problemOf(TKerberosProblem::TKind kind, const QString &text)
{
    TKerberosProblem problem;
    problem.Kind = kind;
    problem.Text = text;
    return problem;
}

QString realmOf(const QString &principal)
{
    const qsizetype at = principal.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QString() : principal.mid(at + 1);
}

// The keytab's first principal; a problem when the keytab cannot be read or holds no key.
std::optional<TKerberosProblem> firstPrincipal(krb5_context context, krb5_keytab keytab, const QString &name,
                                               krb5_principal *principal)
{
    krb5_kt_cursor cursor = nullptr;
    krb5_error_code code = krb5_kt_start_seq_get(context, keytab, &cursor);
    krb5_keytab_entry entry;
    if (code == 0) {
        code = krb5_kt_next_entry(context, keytab, &entry, &cursor);
        if (code == 0) {
            code = krb5_copy_principal(context, entry.principal, principal);
            krb5_free_keytab_entry_contents(context, &entry);
        }
        krb5_kt_end_seq_get(context, keytab, &cursor);
    }
    if (code == KRB5_KT_END) {
        return problemOf(TKerberosProblem::kpNoTicket,
                         QStringLiteral("The Kerberos client keytab %1 holds no key, so no ticket can be had with it: "
                                        "write the keys of the account that logs in into it (kadmin's ktadd, or "
                                        "msktutil for a domain account) and connect again.")
                             .arg(name));
    }
    if (code != 0) {
        return problemOf(TKerberosProblem::kpOther, QStringLiteral("The Kerberos client keytab %1 cannot be read: %2. "
                                                                   "Write the keytab anew and connect again.")
                                                        .arg(name, libraryText(context, code)));
    }
    return std::nullopt;
}

// Why the KDC gave no ticket for the keytab's principal, where the keytab is why.
std::optional<TKerberosProblem> keytabRefusal(krb5_error_code code, const QString &name, const QString &principal)
{
    switch (code) {
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5_PREAUTH_FAILED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
    case KRB5_KT_KVNONOTFOUND:
    case KRB5_KT_NOTFOUND:
        return problemOf(TKerberosProblem::kpNoTicket,
                         QStringLiteral("The key of %1 in the Kerberos client keytab %2 is not the one the realm %3 "
                                        "holds for it now (its password or keys were changed since the keytab was "
                                        "written), so no ticket can be had with it: write its keys into the keytab "
                                        "anew (kadmin's ktadd, or msktutil for a domain account) and connect again.")
                             .arg(principal, name, realmOf(principal)));
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
    case KRB5KDC_ERR_CLIENT_REVOKED:
        return problemOf(TKerberosProblem::kpClientUnknown,
                         QStringLiteral("The Kerberos realm %1 does not accept the principal %2, whose key the client "
                                        "keytab %3 holds: write the keys of an account of the realm into the keytab "
                                        "and connect again.")
                             .arg(realmOf(principal), principal, name));
    default:
        return std::nullopt;
    }
}

QString unparsed(krb5_context context, krb5_const_principal principal)
{
    char *text = nullptr;
    if (krb5_unparse_name(context, principal, &text) != 0)
        return QString();
    const QString name = QString::fromUtf8(text);
    krb5_free_unparsed_name(context, text);
    return name;
}

// A keytab of another type than a file (MEMORY:, a KDB:) is there as far as this can tell.
bool fileMissing(const QString &name)
{
    const QByteArray path = name.toLocal8Bit();
    if (!path.startsWith('/'))
        return false;
    struct stat st {};
    return ::stat(path.constData(), &st) != 0;
}

} // namespace

TClientKeytab CheckClientKeytab(krb5_context context)
{
    TClientKeytab result;
    krb5_keytab keytab = nullptr;
    if (krb5_kt_client_default(context, &keytab) != 0)
        return result;
    char nameBuffer[1024] = {};
    QString name = krb5_kt_get_name(context, keytab, nameBuffer, sizeof nameBuffer) == 0
        ? QString::fromLocal8Bit(nameBuffer) : QStringLiteral("(unnamed)");
    // A file is named as the user names it, by its path.
    if (name.startsWith(QStringLiteral("FILE:")))
        name = name.mid(5);
    // As for the library: a keytab that is not there is none, and the ticket cache says why.
    if (fileMissing(name)) {
        krb5_kt_close(context, keytab);
        return result;
    }
    result.Present = true;
    krb5_principal principal = nullptr;
    result.Problem = firstPrincipal(context, keytab, name, &principal);
    if (!result.Problem) {
        result.Principal = unparsed(context, principal);
        krb5_creds creds;
        const krb5_error_code code =
            krb5_get_init_creds_keytab(context, &creds, principal, keytab, 0, nullptr, nullptr);
        if (code == 0)
            krb5_free_cred_contents(context, &creds);
        else
            result.Problem = keytabRefusal(code, name, result.Principal);
        krb5_free_principal(context, principal);
    }
    krb5_kt_close(context, keytab);
    return result;
}

} // namespace db

#endif
