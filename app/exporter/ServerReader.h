#pragma once

// One server as the exporter reads it: a connection of its own on a thread of its own, kept open
// between scrapes and opened again when it is lost, and at most one reading under way at a time. A
// scrape asks for a reading and waits for it no longer than its own deadline; a scrape that comes
// while a reading runs (a slow server, or a second Prometheus) waits for that same reading instead
// of starting another, so a server that hangs holds one thread and one connection, never more.

#include "ExporterConfig.h"

#include "data/BlockingChains.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// What one scrape learns of one server.
struct TServerSample
{
    bool Up = false;
    double WaitedSeconds = 0; // from the scrape's start until this answer
    QString Problem;          // why it is down, in the server's or the exporter's words; empty when up
    int Processes = 0;
    std::vector<std::pair<QString, int>> Statuses; // as the server words them
    TChainFigures Figures;
};

struct TReaderSettings
{
    QString Driver;
    QString Keytab;
    int LoginTimeoutSeconds = 10;
    int StatementTimeoutSeconds = 10;
    int LockTimeoutMs = 1000;
    // What the exporter's sessions show as their program in the server's process list.
    QString ApplicationName = QStringLiteral("Tarnwick exporter");
};

using TSteadyClock = std::chrono::steady_clock;

class TServerReader
{
public:
    TServerReader(TExporterServer server, TReaderSettings settings);
    // Asks the thread to end and lets it go without waiting for a reading under way.
    ~TServerReader();
    TServerReader(const TServerReader &) = delete;
    TServerReader &operator=(const TServerReader &) = delete;

    const TExporterServer &Server() const { return m_server; }

    // Asks for a reading unless one is under way; returns the number of the reading to wait for.
    std::uint64_t Ask();
    // Waits until that reading (or a later one) is done, or until the deadline: then the server is
    // down for this scrape, and the reading goes on for the next one.
    TServerSample Await(std::uint64_t reading, TSteadyClock::time_point started, TSteadyClock::time_point deadline);

    // Asks the thread to end; WaitForEnd waits for it at most ms (a reading may hold it inside the
    // driver until its own time-outs end it).
    void Stop();
    bool WaitForEnd(int ms);

    struct TShared;

private:
    TExporterServer m_server;
    std::shared_ptr<TShared> m_shared;
};
