// tarnwick-exporter: the blocking state of every configured SQL Server as Prometheus metrics.

#include "Exporter.h"
#include "ExporterLog.h"
#include "ExporterOptions.h"
#include "HttpFrontEnd.h"

#include "platform/db/NetworkServices.h"
#include "platform/db/ProtocolPin.h"
#include "platform/vcl/DescriptorLimit.h"
#include "platform/vcl/HeapArenas.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>

#ifndef TARNWICK_EXPORTER_VERSION
#error "the build gives the exporter's version (TARNWICK_EXPORTER_VERSION)"
#endif
#ifndef TARNWICK_EXPORTER_NETWORK_MODULE
#error "the build names the exporter's own copy of the network module (TARNWICK_EXPORTER_NETWORK_MODULE)"
#endif

namespace {

// How long the end waits for readings under way before it leaves them to the process's end.
constexpr int kEndWaitMs = 2000;

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

// Integrated logins from a keytab: the Kerberos library takes its tickets from it by itself, into a
// ticket cache in the process's memory, which nothing else reads and nothing writes to disk.
void useKeytab(const QString &keytab)
{
    if (keytab.isEmpty())
        return;
    qputenv("KRB5_CLIENT_KTNAME", (QStringLiteral("FILE:") + keytab).toLocal8Bit());
    qputenv("KRB5CCNAME", "MEMORY:tarnwick-exporter");
}

// SIGTERM and SIGINT end the serving, on a thread of their own that waits for them.
std::thread endOnSignal(THttpFrontEnd &http)
{
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    return std::thread([endSignals, &http] {
        int which = 0;
        sigwait(&endSignals, &which);
        LogInfo(QStringLiteral("ending on signal %1").arg(which));
        http.Stop();
    });
}

int serve(const TExporterConfig &config)
{
    useKeytab(config.Keytab);
    db::SetNetworkModulePath(QStringLiteral(TARNWICK_EXPORTER_NETWORK_MODULE));
    vcl::RaiseDescriptorLimit();
    THttpLimits limits;
    limits.ConcurrentScrapes = config.MaxConcurrentScrapes;
    limits.Threads = config.MaxConcurrentScrapes + 4;
    limits.RequestMs = config.RequestMs;
    limits.ReadWaitMs = std::min(limits.ReadWaitMs, config.RequestMs);
    TExporter exporter(config, {QStringLiteral(TARNWICK_EXPORTER_VERSION), QString::fromLatin1(qVersion())});
    THttpFrontEnd http([&exporter](std::optional<double> timeout) { return exporter.Scrape(timeout).toStdString(); }, limits);
    http.Bind(config.ListenAddress);
    std::thread signalThread = endOnSignal(http);
    LogInfo(QStringLiteral("listening on %1 (port %2), %3 server(s)%4")
                .arg(config.ListenAddress, QString::number(http.Port()), QString::number(config.Servers.size()),
                     config.SourceFile.isEmpty() ? QString() : QStringLiteral(" from ") + config.SourceFile));
    http.Run();
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    if (!exporter.Stop(kEndWaitMs)) {
        // A reading still inside the driver ends with the process, not by a wait without bound.
        LogInfo(QStringLiteral("ended, leaving a reading under way"));
        std::fflush(nullptr);
        std::_Exit(0);
    }
    LogInfo(QStringLiteral("ended"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A thread a server: with an arena each, the exporter grew by 43 MiB over 1,000 scrapes of 200
    // servers; with two shared ones it stays within 5 MiB (bench/exporter/RESULTS.md).
    vcl::ShareHeapArenas();
    // The readers log in on threads of their own: the protocol variable is put in the environment
    // now, before any of them, so that no login adds it under another thread's getenv.
    db::PlaceProtocolVersion();
    // The endSignals are blocked before any thread starts, so that only the waiting thread takes them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-exporter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_EXPORTER_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    try {
        const TExporterOptions options = ParseExporterOptions(arguments);
        if (options.What == TExporterOptions::ShowHelp) {
            print(stdout, options.HelpText);
            return 0;
        }
        if (options.What == TExporterOptions::ShowVersion) {
            print(stdout, QStringLiteral("tarnwick-exporter, version %1\n  Qt version: %2\n")
                              .arg(QStringLiteral(TARNWICK_EXPORTER_VERSION), QString::fromLatin1(qVersion())));
            return 0;
        }
        return serve(options.Config);
    } catch (const EUsageError &e) {
        print(stderr, QStringLiteral("tarnwick-exporter: %1\nSee tarnwick-exporter --help.\n").arg(QString::fromStdString(e.what())));
        return 2;
    } catch (const EConfigError &e) {
        print(stderr, QStringLiteral("tarnwick-exporter: %1\n").arg(QString::fromStdString(e.what())));
        return 1;
    }
}
