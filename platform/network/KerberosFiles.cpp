#include "KerberosFiles.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/stat.h>

#if defined(PLATFORM_HAVE_KRB5)
#include <krb5.h>
#endif

namespace db {

namespace {

// What stands at path when it is not a regular file; empty for a regular file or nothing at all.
QString otherKind(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

QString refusal(const QString &what, const QByteArray &path, const QString &kind, const QString &mend)
{
    return QStringLiteral("The Kerberos %1 %2 is not a regular file but %3: Windows authentication reads it, and "
                          "would wait on it for as long as nothing is written there. %4")
        .arg(what, QString::fromLocal8Bit(path), kind, mend);
}

// "FILE:/tmp/krb5cc_0" or "/tmp/krb5cc_0": the file; another type (KEYRING:, KCM:, MEMORY:) none.
QByteArray fileOf(const QByteArray &name)
{
    if (name.startsWith("FILE:"))
        return name.mid(5);
    if (name.startsWith('/'))
        return name;
    return QByteArray();
}

QString configurationProblem()
{
    const QByteArray given = qgetenv("KRB5_CONFIG");
    const QList<QByteArray> paths = given.isEmpty() ? QList<QByteArray>{"/etc/krb5.conf"} : given.split(':');
    for (const QByteArray &path : paths) {
        if (const QString kind = otherKind(path); !path.isEmpty() && !kind.isEmpty()) {
            return refusal(QStringLiteral("configuration"), path, kind,
                           QStringLiteral("Point KRB5_CONFIG at the realm's krb5.conf and connect again."));
        }
    }
    return QString();
}

// A DIR: collection: the folder, its "primary" file and the cache that it names.
QString collectionProblem(const QByteArray &folder)
{
    QByteArray path = folder;
    if (path.startsWith(':')) // DIR::/path/tkt names one cache of the collection
        path = path.mid(1);
    else {
        const QByteArray primary = path + "/primary";
        if (const QString kind = otherKind(primary); !kind.isEmpty()) {
            return refusal(QStringLiteral("ticket cache"), primary, kind,
                           QStringLiteral("Sign in again with kinit and connect again."));
        }
        QFile file(QString::fromLocal8Bit(primary));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray name = file.readLine(4096).trimmed();
        if (name.isEmpty() || name.contains('/'))
            return QString();
        path = folder + '/' + name;
    }
    if (const QString kind = otherKind(path); !kind.isEmpty()) {
        return refusal(QStringLiteral("ticket cache"), path, kind,
                       QStringLiteral("Sign in again with kinit and connect again."));
    }
    return QString();
}

QString cacheProblem()
{
    QByteArray name = qgetenv("KRB5CCNAME");
#if defined(PLATFORM_HAVE_KRB5)
    if (name.isEmpty()) {
        krb5_context context = nullptr;
        if (krb5_init_context(&context) == 0) {
            if (const char *defaultName = krb5_cc_default_name(context))
                name = defaultName;
            krb5_free_context(context);
        }
    }
#endif
    if (name.startsWith("DIR:"))
        return collectionProblem(name.mid(4));
    const QByteArray file = fileOf(name);
    if (const QString kind = file.isEmpty() ? QString() : otherKind(file); !kind.isEmpty()) {
        return refusal(QStringLiteral("ticket cache"), file, kind,
                       QStringLiteral("Point KRB5CCNAME at a ticket cache (kinit makes one) and connect again."));
    }
    return QString();
}

QString keytabProblem()
{
    const QByteArray file = fileOf(qgetenv("KRB5_CLIENT_KTNAME"));
    if (const QString kind = file.isEmpty() ? QString() : otherKind(file); !kind.isEmpty()) {
        return refusal(QStringLiteral("client keytab"), file, kind,
                       QStringLiteral("Point KRB5_CLIENT_KTNAME at a keytab, or unset it, and connect again."));
    }
    return QString();
}

} // namespace

QString KerberosFilesProblem()
{
    // The configuration first: reading it is what finds the default cache.
    if (QString problem = configurationProblem(); !problem.isEmpty())
        return problem;
    if (QString problem = cacheProblem(); !problem.isEmpty())
        return problem;
    return keytabProblem();
}

} // namespace db
