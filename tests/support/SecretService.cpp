#include "SecretService.h"
#include "EndWithParentProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

#include <stdexcept>

namespace testsupport {

namespace {

const char kSecretsName[] = "org.freedesktop.secrets";
// The password that unlocks the test's login keyring; it protects nothing but the test's own files.
const char kKeyringPassword[] = "keyring-of-the-test";

// A bus that lets its clients do anything: only this test's processes can reach its socket.
QByteArray busConfig(const QString &socket)
{
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:path=")
        + QFile::encodeName(socket)
        + QByteArrayLiteral("</listen>\n  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
}

void endNow(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

SecretService::SecretService(TKeyring keyring)
    : m_dir(QDir::temp().filePath(QStringLiteral("secret-service-XXXXXX")))
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the secret service");
    try {
        startBus();
        startKeyring(keyring);
    } catch (...) {
        // No destructor runs for an object that was never made: its daemons end here.
        if (m_keyring)
            endNow(*m_keyring);
        if (m_bus)
            endNow(*m_bus);
        throw;
    }
}

SecretService::~SecretService()
{
    resume();
    if (m_keyring)
        endNow(*m_keyring);
    if (m_bus)
        endNow(*m_bus);
}

void SecretService::startBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(busConfig(m_dir.filePath(QStringLiteral("bus")))) < 0)
        throw std::runtime_error("the bus configuration cannot be written");
    file.close();

    m_bus = std::make_unique<QProcess>();
    m_bus->setProgram(QStringLiteral("dbus-daemon"));
    m_bus->setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    endWithParent(*m_bus);
    m_bus->start();
    if (!m_bus->waitForStarted(5000))
        throw std::runtime_error("dbus-daemon did not start");
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !out.contains('\n') && m_bus->state() == QProcess::Running) {
        m_bus->waitForReadyRead(100);
        out += m_bus->readAllStandardOutput();
    }
    m_address = QString::fromUtf8(out).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (m_address.isEmpty())
        throw std::runtime_error("dbus-daemon named no address: " + m_bus->readAllStandardError().toStdString());
}

void SecretService::startKeyring(TKeyring keyring)
{
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(keyringFolder());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.remove(QStringLiteral("DISPLAY"));
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setProgram(QStringLiteral("gnome-keyring-daemon"));
    QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (keyring == Unlocked)
        args << QStringLiteral("--unlock");
    m_keyring->setArguments(args);
    endWithParent(*m_keyring);
    m_keyring->start();
    if (!m_keyring->waitForStarted(5000))
        throw std::runtime_error("gnome-keyring-daemon did not start");
    // With --unlock it reads the login keyring's password up to the end of its input.
    if (keyring == Unlocked) {
        m_keyring->write(kKeyringPassword);
        // Without an event loop the pipe is written only inside a wait.
        m_keyring->waitForBytesWritten(5000);
    }
    m_keyring->closeWriteChannel();
    if (!waitForName(QLatin1String(kSecretsName), 10000))
        throw std::runtime_error("gnome-keyring-daemon did not take the secret service's name: "
                                 + m_keyring->readAllStandardError().toStdString());
}

bool SecretService::waitForName(const QString &name, int ms)
{
    const QString connectionName = QStringLiteral("secret-service-probe-%1").arg(reinterpret_cast<quintptr>(this));
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
        const QDeadlineTimer deadline(ms);
        while (bus.isConnected() && !deadline.hasExpired() && m_keyring->state() == QProcess::Running) {
            if (bus.interface()->isServiceRegistered(name).value()) {
                found = true;
                break;
            }
            QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return found;
}

bool chooseSessionBus(const QString &address)
{
    static bool chosen = false;
    if (chosen)
        return false;
    chosen = true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return true;
}

bool SecretService::useInThisProcess() const
{
    return chooseSessionBus(m_address);
}

QString SecretService::keyringFolder() const
{
    return m_dir.filePath(QStringLiteral("data/keyrings"));
}

qint64 SecretService::keyringPid() const
{
    return m_keyring ? m_keyring->processId() : 0;
}

bool SecretService::lock()
{
    const QString connectionName = QStringLiteral("secret-service-lock-%1").arg(reinterpret_cast<quintptr>(this));
    bool locked = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kSecretsName),
                                                           QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath>{
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        locked = reply.type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return locked;
}

void SecretService::freeze()
{
    if (keyringPid() > 0 && !m_frozen && ::kill(static_cast<pid_t>(keyringPid()), SIGSTOP) == 0)
        m_frozen = true;
}

void SecretService::resume()
{
    if (m_frozen && keyringPid() > 0)
        ::kill(static_cast<pid_t>(keyringPid()), SIGCONT);
    m_frozen = false;
}

} // namespace testsupport
