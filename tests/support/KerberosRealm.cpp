#include "KerberosRealm.h"
#include "EndWithParentProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString kMasterPassword = QStringLiteral("master-key-of-the-test-realm");

// A port of 127.0.0.1 free for both TCP and UDP at this moment (the KDC serves both).
quint16 freeLoopbackPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        if (tcp < 0)
            return 0;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(tcp, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::getsockname(tcp, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            ::close(tcp);
            return 0;
        }
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (udp >= 0)
            ::close(udp);
        ::close(tcp);
        if (udpFree)
            return ntohs(addr.sin_port);
    }
    return 0;
}

bool acceptsTcp(quint16 port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

KerberosRealm::KerberosRealm(const QString &realm)
    : m_realm(realm)
{
}

KerberosRealm::~KerberosRealm()
{
    stopKdc();
}

QString KerberosRealm::configPath() const { return m_dir.filePath(QStringLiteral("krb5.conf")); }
QString KerberosRealm::profilePath() const { return m_dir.filePath(QStringLiteral("kdc.conf")); }
QString KerberosRealm::cachePath() const { return QStringLiteral("FILE:") + m_dir.filePath(QStringLiteral("ccache")); }
QString KerberosRealm::keytabPath() const { return m_dir.filePath(QStringLiteral("services.keytab")); }

QStringList KerberosRealm::variables(const QString &cache) const
{
    return {
        QStringLiteral("KRB5_CONFIG=") + configPath(),
        QStringLiteral("KRB5_KDC_PROFILE=") + profilePath(),
        QStringLiteral("KRB5CCNAME=") + (cache.isEmpty() ? cachePath() : cache),
        // The replay cache and the default keytabs: in the realm's folder, never the machine's.
        QStringLiteral("KRB5RCACHEDIR=") + m_dir.path(),
        QStringLiteral("KRB5_KTNAME=FILE:") + m_dir.filePath(QStringLiteral("default.keytab")),
        QStringLiteral("KRB5_CLIENT_KTNAME=FILE:") + m_dir.filePath(QStringLiteral("client.keytab")),
    };
}

QProcessEnvironment KerberosRealm::environment(const QString &cache) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : variables(cache)) {
        const int eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return env;
}

void KerberosRealm::applyToThisProcess(const QString &cache) const
{
    for (const QString &entry : variables(cache)) {
        const int eq = entry.indexOf(QLatin1Char('='));
        qputenv(entry.left(eq).toLocal8Bit().constData(), entry.mid(eq + 1).toLocal8Bit());
    }
}

bool KerberosRealm::writeFiles()
{
    const QString d = m_dir.path();
    // No DNS: KDCs and realms are looked up nowhere but here, and host names are never canonicalised
    // through reverse lookups.
    const QString krb5 = QStringLiteral(
                             "[libdefaults]\n"
                             "  default_realm = %1\n"
                             "  dns_lookup_kdc = false\n"
                             "  dns_lookup_realm = false\n"
                             "  dns_canonicalize_hostname = false\n"
                             "  rdns = false\n"
                             "  noaddresses = true\n"
                             "  max_retries = 1\n"
                             "  kdc_timeout = 2s\n"
                             "[realms]\n"
                             "  %1 = {\n"
                             "    kdc = 127.0.0.1:%2\n"
                             "  }\n")
                             .arg(m_realm)
                             .arg(m_port);
    const QString kdc = QStringLiteral(
                            "[kdcdefaults]\n"
                            "  kdc_listen = 127.0.0.1:%2\n"
                            "  kdc_tcp_listen = 127.0.0.1:%2\n"
                            "[realms]\n"
                            "  %1 = {\n"
                            "    database_name = %3/principal\n"
                            "    key_stash_file = %3/stash\n"
                            "    acl_file = %3/kadm5.acl\n"
                            "    kdc_listen = 127.0.0.1:%2\n"
                            "    kdc_tcp_listen = 127.0.0.1:%2\n"
                            "    max_life = 10h\n"
                            "    max_renewable_life = 1d\n"
                            "  }\n"
                            "[logging]\n"
                            "  kdc = FILE:%3/kdc.log\n"
                            "  admin_server = FILE:%3/kadmin.log\n"
                            "  default = FILE:%3/krb5.log\n")
                            .arg(m_realm)
                            .arg(m_port)
                            .arg(d);
    return writeText(configPath(), krb5) && writeText(profilePath(), kdc)
        && writeText(m_dir.filePath(QStringLiteral("kadm5.acl")), QString());
}

int KerberosRealm::run(const QString &program, const QStringList &args, const QByteArray &input, QString *output,
                       int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(p);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        if (output)
            *output = program + QStringLiteral(" did not start: ") + p.errorString();
        return -1;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    if (!ended)
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool KerberosRealm::admin(const QString &query)
{
    QString out;
    const int rc = run(QStringLiteral("kadmin.local"), {QStringLiteral("-r"), m_realm, QStringLiteral("-q"), query},
                       QByteArray(), &out);
    // kadmin.local ends with 0 also when the query failed: its message says so.
    if (rc != 0 || out.contains(QStringLiteral("while ")) || out.contains(QStringLiteral("error"), Qt::CaseInsensitive)) {
        m_error = QStringLiteral("kadmin.local -q \"%1\": %2").arg(query, out.trimmed());
        return false;
    }
    return true;
}

bool KerberosRealm::startKdcOnce()
{
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port for the KDC");
        return false;
    }
    if (!writeFiles()) {
        m_error = QStringLiteral("cannot write the realm's configuration in ") + m_dir.path();
        return false;
    }
    m_kdc = std::make_unique<QProcess>();
    m_kdc->setProcessEnvironment(environment());
    m_kdc->setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(*m_kdc);
    // -n: in the foreground, so that the process started here is the KDC and ends with the test.
    m_kdc->start(QStringLiteral("krb5kdc"), {QStringLiteral("-n"), QStringLiteral("-r"), m_realm});
    if (!m_kdc->waitForStarted(5000)) {
        m_error = QStringLiteral("krb5kdc did not start: ") + m_kdc->errorString();
        m_kdc.reset();
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_kdc->state() != QProcess::Running)
            break;
        if (acceptsTcp(m_port))
            return true;
        QThread::msleep(20);
    }
    m_kdc->waitForFinished(100);
    QFile log(m_dir.filePath(QStringLiteral("kdc.log")));
    QString why = QString::fromLocal8Bit(m_kdc->readAll());
    if (log.open(QIODevice::ReadOnly))
        why += QString::fromLocal8Bit(log.readAll());
    m_error = QStringLiteral("the KDC did not come up on 127.0.0.1:%1: %2").arg(m_port).arg(why.trimmed());
    stopKdc();
    return false;
}

bool KerberosRealm::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the realm");
        return false;
    }
    // The configuration names the KDC's port, so it is written before the database is made.
    m_port = freeLoopbackPort();
    if (!writeFiles()) {
        m_error = QStringLiteral("cannot write the realm's configuration in ") + m_dir.path();
        return false;
    }
    QString out;
    const int rc = run(QStringLiteral("kdb5_util"),
                       {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), m_realm,
                        QStringLiteral("-P"), kMasterPassword},
                       QByteArray(), &out, 30000);
    if (rc != 0) {
        m_error = QStringLiteral("kdb5_util create failed (%1): %2").arg(rc).arg(out.trimmed());
        return false;
    }
    // Another test may take the port between the check and the KDC's bind: a new port then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startKdcOnce())
            return true;
    }
    return false;
}

bool KerberosRealm::isRunning() const
{
    return m_kdc && m_kdc->state() == QProcess::Running;
}

void KerberosRealm::stopKdc()
{
    if (!m_kdc)
        return;
    if (m_kdc->state() != QProcess::NotRunning) {
        m_kdc->terminate();
        if (!m_kdc->waitForFinished(3000)) {
            m_kdc->kill();
            m_kdc->waitForFinished(2000);
        }
    }
    m_kdc.reset();
}

bool KerberosRealm::addUser(const QString &name, const QString &password)
{
    return admin(QStringLiteral("addprinc -pw %1 %2").arg(password, name));
}

bool KerberosRealm::addService(const QString &principal, const QString &keytab)
{
    return admin(QStringLiteral("addprinc -randkey %1").arg(principal))
        && admin(QStringLiteral("ktadd -k %1 %2").arg(keytab.isEmpty() ? keytabPath() : keytab, principal));
}

bool KerberosRealm::removePrincipal(const QString &name)
{
    return admin(QStringLiteral("delprinc -force %1").arg(name));
}

bool KerberosRealm::skewClock(const QString &cache, qint32 seconds)
{
    QString path = cache.isEmpty() ? cachePath() : cache;
    if (path.startsWith(QStringLiteral("FILE:")))
        path = path.mid(5);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        m_error = QStringLiteral("cannot open the ticket cache ") + path;
        return false;
    }
    // Version 4 of the file format: 05 04, the header's length, then tagged fields; tag 1 (8 bytes)
    // is the KDC time offset, seconds then microseconds, big-endian.
    const QByteArray head = file.read(16);
    if (head.size() < 16 || head.left(2) != QByteArray("\x05\x04", 2) || head.mid(4, 4) != QByteArray("\x00\x01\x00\x08", 4)) {
        m_error = QStringLiteral("the ticket cache %1 has no time offset field").arg(path);
        return false;
    }
    QByteArray offset(4, '\0');
    for (int i = 0; i < 4; ++i)
        offset[i] = char((quint32(seconds) >> (24 - 8 * i)) & 0xff);
    return file.seek(8) && file.write(offset) == 4;
}

bool KerberosRealm::kinit(const QString &user, const QString &password, const QString &cache, const QString &lifetime)
{
    QStringList args{QStringLiteral("-c"), cache.isEmpty() ? cachePath() : cache};
    if (!lifetime.isEmpty())
        args << QStringLiteral("-l") << lifetime;
    args << user;
    QString out;
    const int rc = run(QStringLiteral("kinit"), args, (password + QLatin1Char('\n')).toUtf8(), &out);
    if (rc != 0) {
        m_error = QStringLiteral("kinit %1 failed (%2): %3").arg(user).arg(rc).arg(out.trimmed());
        return false;
    }
    return true;
}

} // namespace testsupport
