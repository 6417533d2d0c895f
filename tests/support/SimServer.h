#pragma once

#include "SimLauncher.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A tarnwick-sim of the test's own on a free loopback port, stopped when the object goes, and killed by
// the kernel when the test process ends without destroying it (a crash, a kill): the one launcher
// (SimLauncher.h) with what tests with Qt want of it, the batches it received among them.
class SimServer
{
public:
    // extraArgs go after "--port 0" (for example {"--scenario", scenario("demo.json")}).
    explicit SimServer(const QStringList &extraArgs = {}, bool withBrowser = false);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    bool isRunning() const;
    qint64 pid() const;
    // Ends the simulator now (as a server shut down would), waiting a few seconds at most.
    void stop();
    quint16 port() const { return quint16(m_launcher->port()); }
    quint16 browserPort() const { return quint16(m_launcher->browserPort()); }
    QString serverName() const; // "127.0.0.1,PORT"
    // Every batch the simulator received, as received, oldest first.
    QStringList statements() const;
    QString statementLogPath() const { return m_statementLog; }
    // What the simulator wrote to stderr so far.
    QString errors();

    static QString simPath();
    // Another simulator build for the servers started from now on (a benchmark compares two).
    static void useSimPath(const QString &path);
    static QString scenario(const QString &name); // a file under sim/scenarios
    static QString sourceDir();

private:
    QTemporaryDir m_dir;
    QString m_statementLog;
    std::unique_ptr<SimLauncher> m_launcher;
};

} // namespace testsupport
