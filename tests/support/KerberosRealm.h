#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A Kerberos realm of the test's own (MIT Kerberos): its database, configuration and keytabs in a
// temporary folder, its KDC on 127.0.0.1 on a free port, stopped when the object goes. Clients and
// servers of the test reach it through environment() (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME,
// a replay cache and a default keytab in the same folder); nothing of the machine's own Kerberos
// files is read or written, and no name is looked up in DNS.
class KerberosRealm
{
public:
    explicit KerberosRealm(const QString &realm = QStringLiteral("TARNWICK.TEST"));
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm &) = delete;
    KerberosRealm &operator=(const KerberosRealm &) = delete;

    // Creates the realm and starts its KDC; false, with the reason in error(), when it does not run.
    bool start();
    bool isRunning() const;
    // The KDC goes away (its port stays in the configuration): "KDC down".
    void stopKdc();
    QString error() const { return m_error; }

    QString realm() const { return m_realm; }
    QString dir() const { return m_dir.path(); }
    quint16 kdcPort() const { return m_port; }
    QString configPath() const;   // krb5.conf
    QString profilePath() const;  // kdc.conf
    QString cachePath() const;    // the default ticket cache: FILE:<dir>/ccache
    QString keytabPath() const;   // the services' keytab

    // Principals. Each returns false, with the reason in error(), when kadmin.local refuses.
    bool addUser(const QString &name, const QString &password);
    // A service principal with a random key, written to keytabPath() (or another keytab).
    bool addService(const QString &principal, const QString &keytab = QString());
    bool removePrincipal(const QString &name);

    // kinit into cache (default: cachePath()); lifetime as kinit's -l takes it ("5s"), empty for the default.
    bool kinit(const QString &user, const QString &password, const QString &cache = QString(),
               const QString &lifetime = QString());

    // Makes the clients that use cache (a FILE cache) believe that this computer's clock is off by
    // seconds: the KDC time offset that the cache's header keeps for them. Their requests then carry
    // skewed times, which the KDC refuses ("Clock skew too great").
    bool skewClock(const QString &cache, qint32 seconds);

    // The environment that points a client or server at this realm, on top of this process's own.
    QProcessEnvironment environment(const QString &cache = QString()) const;
    // The same as NAME=value entries (the variables this realm sets only).
    QStringList variables(const QString &cache = QString()) const;
    // Sets them in this process (for a client library used in-process).
    void applyToThisProcess(const QString &cache = QString()) const;

    // Runs a Kerberos tool with this realm's environment; its exit code, or -1 when it did not end in time.
    int run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
            QString *output = nullptr, int timeoutMs = 15000) const;

private:
    bool writeFiles();
    bool startKdcOnce();
    bool admin(const QString &query);

    QString m_realm;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_kdc;
    QString m_error;
};

} // namespace testsupport
