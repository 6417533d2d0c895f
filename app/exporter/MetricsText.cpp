#include "MetricsText.h"

#include <algorithm>
#include <functional>

namespace {

// The statuses a server may report, as labels: at most this many distinct ones a server, each cut
// to this length; the rest are summed under "other". A real server has about ten; a server that
// answers with thousands of invented ones cannot blow up the series Prometheus keeps.
constexpr size_t kMostStatuses = 32;
constexpr int kMostStatusChars = 64;

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 15);
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray labelsOf(const TExporterServer &server, const QByteArray &extra = {})
{
    QByteArray text = "{server=\"" + EscapeLabelValue(server.Name) + '"';
    for (const auto &[name, value] : server.Labels)
        text += ',' + name.toUtf8() + "=\"" + EscapeLabelValue(value) + '"';
    if (!extra.isEmpty())
        text += ',' + extra;
    return text + '}';
}

class TFamilyWriter
{
public:
    explicit TFamilyWriter(QByteArray &out) : m_out(out) {}

    void Family(const char *name, const char *type, const char *help)
    {
        m_name = name;
        m_out += "# HELP " + m_name + ' ' + help + "\n# TYPE " + m_name + ' ' + type + '\n';
    }
    void Sample(const QByteArray &labels, const QByteArray &value) { Sample({}, labels, value); }
    void Sample(const char *suffix, const QByteArray &labels, const QByteArray &value)
    {
        m_out += m_name + suffix + labels + ' ' + value + '\n';
    }

private:
    QByteArray &m_out;
    QByteArray m_name;
};

std::vector<std::pair<QString, qint64>> boundedStatuses(const TServerSample &sample)
{
    std::vector<std::pair<QString, qint64>> statuses;
    qint64 other = 0;
    for (const auto &[status, count] : sample.Statuses) {
        const QString name = status.trimmed().left(kMostStatusChars);
        auto same = std::find_if(statuses.begin(), statuses.end(), [&](const auto &s) { return s.first == name; });
        if (same != statuses.end())
            same->second += count;
        else if (statuses.size() < kMostStatuses && name != QLatin1String("other"))
            statuses.emplace_back(name, count);
        else
            other += count;
    }
    if (other > 0)
        statuses.emplace_back(QStringLiteral("other"), other);
    return statuses;
}

using TValueOf = std::function<QByteArray(const TServerSample &)>;

struct TGauge
{
    const char *name;
    const char *help;
    TValueOf value;
};

// The figures of the chains, one gauge each, for the servers that answered.
const std::vector<TGauge> &chainGauges()
{
    static const std::vector<TGauge> gauges = {
        {"mssql_blocked_sessions", "Sessions waiting for a lock that another session holds.",
         [](const TServerSample &s) { return number(qint64(s.Figures.blocked)); }},
        {"mssql_blocking_head_sessions", "Sessions that block others and wait for no other session: the heads of chains.",
         [](const TServerSample &s) { return number(qint64(s.Figures.heads)); }},
        {"mssql_blocking_idle_head_sessions",
         "Heads of chains that sleep with an open transaction: they wait for their client, not the server.",
         [](const TServerSample &s) { return number(qint64(s.Figures.idleHeads)); }},
        {"mssql_blocking_chain_depth_max", "The most sessions waiting one behind the other in one chain.",
         [](const TServerSample &s) { return number(qint64(s.Figures.deepestChain)); }},
        {"mssql_blocking_cycles", "Cycles of sessions that block each other (deadlocks not yet broken).",
         [](const TServerSample &s) { return number(qint64(s.Figures.cycles)); }},
        {"mssql_blocked_wait_seconds_max", "The longest current wait of a blocked session, in seconds.",
         [](const TServerSample &s) { return number(double(s.Figures.longestWait) / 1000.0); }},
    };
    return gauges;
}

void writeServerFamilies(TFamilyWriter &w, const std::vector<TScrapedServer> &servers)
{
    w.Family("mssql_up", "gauge", "Whether the server answered this scrape's reading in time (1) or not (0).");
    for (const TScrapedServer &s : servers)
        w.Sample(labelsOf(*s.Server), s.Sample.Up ? "1" : "0");
    w.Family("mssql_scrape_duration_seconds", "gauge", "How long this scrape waited for the server's reading, in seconds.");
    for (const TScrapedServer &s : servers)
        w.Sample(labelsOf(*s.Server), number(s.Sample.WaitedSeconds));
    w.Family("mssql_sessions", "gauge", "Sessions (server processes) by their status, as the server words it.");
    for (const TScrapedServer &s : servers) {
        if (!s.Sample.Up)
            continue;
        for (const auto &[status, count] : boundedStatuses(s.Sample))
            w.Sample(labelsOf(*s.Server, "status=\"" + EscapeLabelValue(status) + '"'), number(count));
    }
    for (const TGauge &gauge : chainGauges()) {
        w.Family(gauge.name, "gauge", gauge.help);
        for (const TScrapedServer &s : servers) {
            if (s.Sample.Up)
                w.Sample(labelsOf(*s.Server), gauge.value(s.Sample));
        }
    }
    // The summed wait as the _sum of a summary without quantiles, its _count the blocked sessions: the
    // text format keeps the _sum suffix to summaries and histograms. Both are of this moment, not
    // counted up since a start: read them as they stand (or their ratio, the mean wait), never rate().
    w.Family("mssql_blocked_wait_seconds", "summary",
             "The current waits of the blocked sessions: _sum their seconds summed, _count the sessions.");
    for (const TScrapedServer &s : servers) {
        if (!s.Sample.Up)
            continue;
        w.Sample("_sum", labelsOf(*s.Server), number(double(s.Sample.Figures.summedWait) / 1000.0));
        w.Sample("_count", labelsOf(*s.Server), number(qint64(s.Sample.Figures.blocked)));
    }
}

} // namespace

QByteArray EscapeLabelValue(const QString &value)
{
    QByteArray escaped;
    const QByteArray utf8 = value.toUtf8();
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray MetricsText(const std::vector<TScrapedServer> &servers, const TBuildInfo &build)
{
    QByteArray out;
    TFamilyWriter w(out);
    writeServerFamilies(w, servers);
    w.Family("tarnwick_exporter_build_info", "gauge", "The exporter's version, as labels; always 1.");
    w.Sample("{version=\"" + EscapeLabelValue(build.Version) + "\",qtversion=\"" + EscapeLabelValue(build.QtVersion) + "\"}", "1");
    return out;
}
