#include "Exporter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeastTimeoutSeconds = 0.1;
constexpr double kMostTimeoutSeconds = 3600;

int wholeSeconds(int ms)
{
    return std::max(1, (ms + 999) / 1000);
}

} // namespace

TReaderSettings ReaderSettingsOf(const TExporterConfig &config)
{
    TReaderSettings settings;
    settings.Driver = config.Driver;
    settings.Keytab = config.Keytab;
    settings.LoginTimeoutSeconds = wholeSeconds(config.Timeouts.LoginMs);
    settings.StatementTimeoutSeconds = wholeSeconds(config.Timeouts.StatementMs);
    settings.LockTimeoutMs = config.Timeouts.LockMs;
    return settings;
}

TExporter::TExporter(const TExporterConfig &config, TBuildInfo build)
    : m_timeouts(config.Timeouts), m_build(std::move(build))
{
    const TReaderSettings settings = ReaderSettingsOf(config);
    m_readers.reserve(config.Servers.size());
    for (const TExporterServer &server : config.Servers)
        m_readers.push_back(std::make_unique<TServerReader>(server, settings));
}

TExporter::~TExporter()
{
    Stop(0);
}

int TExporter::ServersBudgetMs(std::optional<double> timeoutSeconds) const
{
    double timeoutMs = m_timeouts.ScrapeMs;
    if (timeoutSeconds && std::isfinite(*timeoutSeconds))
        timeoutMs = std::clamp(*timeoutSeconds, kLeastTimeoutSeconds, kMostTimeoutSeconds) * 1000.0;
    // The margin is for writing the answer; a timeout too short for it keeps half for the servers.
    const double budget = std::max(timeoutMs - m_timeouts.ScrapeMarginMs, timeoutMs / 2);
    return static_cast<int>(budget);
}

QByteArray TExporter::Scrape(std::optional<double> timeoutSeconds)
{
    const TSteadyClock::time_point started = TSteadyClock::now();
    const TSteadyClock::time_point deadline = started + std::chrono::milliseconds(ServersBudgetMs(timeoutSeconds));
    // Every server is asked first, so that they all read at once; the waits then share one deadline.
    std::vector<std::uint64_t> readings;
    readings.reserve(m_readers.size());
    for (const auto &reader : m_readers)
        readings.push_back(reader->Ask());
    std::vector<TScrapedServer> scraped;
    scraped.reserve(m_readers.size());
    for (size_t i = 0; i < m_readers.size(); ++i)
        scraped.push_back({&m_readers[i]->Server(), m_readers[i]->Await(readings[i], started, deadline)});
    return MetricsText(scraped, m_build);
}

bool TExporter::Stop(int ms)
{
    for (const auto &reader : m_readers)
        reader->Stop();
    const TSteadyClock::time_point deadline = TSteadyClock::now() + std::chrono::milliseconds(ms);
    bool all = true;
    for (const auto &reader : m_readers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteadyClock::now());
        all = reader->WaitForEnd(static_cast<int>(std::max<qint64>(0, left.count()))) && all;
    }
    return all;
}
