#include "SimServer.h"

#include <QFile>

#include <stdexcept>

namespace testsupport {

namespace {
// The separator line that the simulator writes after each batch in its statement log.
const QString kBatchEnd = QStringLiteral("\n-- end of batch --\n");
} // namespace

QString SimServer::simPath()
{
    return QString::fromStdString(SimLauncher::simPath());
}

void SimServer::useSimPath(const QString &path)
{
    SimLauncher::useSimPath(path.toStdString());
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
{
    m_statementLog = m_dir.filePath(QStringLiteral("statements.log"));
    std::vector<std::string> args{"--statement-log", m_statementLog.toStdString()};
    for (const QString &arg : extraArgs)
        args.push_back(arg.toStdString());
    m_launcher = std::make_unique<SimLauncher>(args, withBrowser, std::chrono::seconds(10));
    if (!m_launcher->running()) {
        const std::string err = m_launcher->errors();
        m_launcher->stop();
        throw std::runtime_error("tarnwick-sim (" + simPath().toStdString() + ") did not announce its port: " + err);
    }
}

SimServer::~SimServer()
{
    stop();
}

void SimServer::stop()
{
    m_launcher->stop();
}

qint64 SimServer::pid() const
{
    return m_launcher->pid();
}

bool SimServer::isRunning() const
{
    return m_launcher->alive();
}

QString SimServer::serverName() const
{
    return QStringLiteral("127.0.0.1,%1").arg(port());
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
    return QString::fromStdString(m_launcher->errors());
}

} // namespace testsupport
