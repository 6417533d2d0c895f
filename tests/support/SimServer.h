#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A tarnwick-sim of the test's own on a free loopback port, stopped when the object goes, and killed by
// the kernel when the test process ends without destroying it (a crash, a kill).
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
    quint16 port() const { return m_port; }
    quint16 browserPort() const { return m_browserPort; }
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
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    QString m_statementLog;
    quint16 m_port = 0;
    quint16 m_browserPort = 0;
    QByteArray m_stderr;
};

} // namespace testsupport
