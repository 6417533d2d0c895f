#pragma once

// A scrape's answer in Prometheus's text format (version 0.0.4): each metric's HELP and TYPE once,
// then its samples, one per server. The server is the only label of the exporter's own (with the
// sessions' status and the labels the configuration gives a server); nothing of a session (spid,
// login, statement) ever becomes a label.

#include "ServerReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The content type of the answer.
inline constexpr const char *kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the text format needs it: backslash, double quote and line feed escaped.
QByteArray EscapeLabelValue(const QString &value);

struct TScrapedServer
{
    const TExporterServer *Server = nullptr;
    TServerSample Sample;
};

// The exporter's own version, for tarnwick_exporter_build_info.
struct TBuildInfo
{
    QString Version;
    QString QtVersion;
};

// The whole answer of one scrape. Down servers get mssql_up 0 and their scrape's duration only.
QByteArray MetricsText(const std::vector<TScrapedServer> &servers, const TBuildInfo &build);
