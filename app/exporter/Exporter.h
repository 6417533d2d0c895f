#pragma once

// The servers of one configuration and their scrapes: every scrape asks all of them at once and waits
// for each no longer than the scrape's own deadline.

#include "ExporterConfig.h"
#include "MetricsText.h"
#include "ServerReader.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

class TExporter
{
public:
    TExporter(const TExporterConfig &config, TBuildInfo build);
    ~TExporter();

    // One scrape. timeoutSeconds: what Prometheus said of its own (X-Prometheus-Scrape-Timeout-Seconds),
    // or nothing for the configuration's; the scrape keeps its margin of it and gives the rest to the
    // servers. Safe from any thread, at once from many.
    QByteArray Scrape(std::optional<double> timeoutSeconds);

    // How long the servers of a scrape with that timeout may take, in milliseconds.
    int ServersBudgetMs(std::optional<double> timeoutSeconds) const;

    // Asks every reader to end and waits for them at most ms; false when one is still inside the driver.
    bool Stop(int ms);

private:
    TExporterTimeouts m_timeouts;
    TBuildInfo m_build;
    std::vector<std::unique_ptr<TServerReader>> m_readers;
};

// The readers' settings of a configuration.
TReaderSettings ReaderSettingsOf(const TExporterConfig &config);
