#include "SimServer.h"
#include "EndWithParentProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace testsupport {

namespace {
// The separator line that the simulator writes after each batch in its statement log.
const QString kBatchEnd = QStringLiteral("\n-- end of batch --\n");
} // namespace

namespace {
QString &simPathInUse()
{
    static QString path = QStringLiteral(TARNWICK_SIM_PATH);
    return path;
}
} // namespace

QString SimServer::simPath()
{
    return simPathInUse();
}

void SimServer::useSimPath(const QString &path)
{
    simPathInUse() = path;
}

QString SimServer::sourceDir()
{
    return QStringLiteral(TARNWICK_SOURCE_DIR);
}

QString SimServer::scenario(const QString &name)
{
    return sourceDir() + QStringLiteral("/sim/scenarios/") + name;
}

SimServer::SimServer(const QStringList &extraArgs, bool withBrowser)
    : m_process(std::make_unique<QProcess>())
{
    m_statementLog = m_dir.filePath(QStringLiteral("statements.log"));
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--statement-log"), m_statementLog};
    if (withBrowser)
        args << QStringLiteral("--browser-port") << QStringLiteral("0");
    args << extraArgs;
    m_process->setProgram(simPath());
    m_process->setArguments(args);
    endWithParent(*m_process);
    m_process->start();
    if (!m_process->waitForStarted(5000))
        throw std::runtime_error("tarnwick-sim did not start: " + simPath().toStdString());

    // Bounded wait for the line(s) announcing the ports.
    QByteArray out;
    QDeadlineTimer deadline(10000);
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    static const QRegularExpression browser(QStringLiteral("browser on 127\\.0\\.0\\.1:(\\d+)"));
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
        m_stderr += m_process->readAllStandardError();
        const QString text = QString::fromUtf8(out);
        const auto l = listening.match(text);
        const auto b = browser.match(text);
        if (l.hasMatch() && (!withBrowser || b.hasMatch())) {
            m_port = static_cast<quint16>(l.captured(1).toUInt());
            if (withBrowser)
                m_browserPort = static_cast<quint16>(b.captured(1).toUInt());
            return;
        }
        if (m_process->state() == QProcess::NotRunning)
            break;
    }
    const std::string err = QString::fromUtf8(m_stderr).toStdString();
    m_process->kill();
    m_process->waitForFinished(2000);
    throw std::runtime_error("tarnwick-sim did not announce its port: " + err);
}

SimServer::~SimServer()
{
    stop();
}

void SimServer::stop()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

qint64 SimServer::pid() const
{
    return m_process->processId();
}

bool SimServer::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

QString SimServer::serverName() const
{
    return QStringLiteral("127.0.0.1,%1").arg(m_port);
}

QStringList SimServer::statements() const
{
    QFile file(m_statementLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList batches = text.split(kBatchEnd);
    if (!batches.isEmpty() && batches.last().isEmpty())
        batches.removeLast();
    return batches;
}

QString SimServer::errors()
{
    // Without an event loop the pipe is read only inside a wait.
    for (int i = 0; i < 20 && m_process->state() == QProcess::Running && m_process->waitForReadyRead(10); ++i)
        m_stderr += m_process->readAllStandardError();
    m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

} // namespace testsupport
