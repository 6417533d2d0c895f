#pragma once

// The exporter's HTTP side: GET /metrics (a scrape), / (a page that links to it), /-/healthy. Every
// request is bounded: its head and body together in size and in time, the requests one connection
// keeps alive in number, the scrapes at once in number (more are refused with 503), and the
// connections waiting for a thread in number (more are refused with 503 at once, unread).

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct THttpLimits
{
    int Threads = 12;               // connections served at once
    int QueuedConnections = 256;    // accepted connections waiting for a thread; more are refused
    int ConcurrentScrapes = 8;      // scrapes at once; more are refused
    int RequestBytes = 64 * 1024;   // a request's head and body together
    int RequestMs = 10000;          // from a request's first byte (or the connection's start) to its end
    int ReadWaitMs = 5000;          // for the next bytes of a request, and for a kept-alive one
    int WriteWaitMs = 10000;        // for the client to take the answer's next bytes
    int KeptAliveRequests = 100;    // requests one connection may make
};

// A scrape: the answer's text for what Prometheus said of its timeout.
using TScrapeHandler = std::function<std::string(std::optional<double> timeoutSeconds)>;

class THttpFrontEnd
{
public:
    THttpFrontEnd(TScrapeHandler scrape, THttpLimits limits);
    ~THttpFrontEnd();

    // Binds the listen address ("host:port"); throws EConfigError saying why it cannot (a port taken).
    void Bind(const QString &listenAddress);
    int Port() const;
    // Serves until Stop; returns then.
    void Run();
    // From any thread, a signal's thread among them.
    void Stop();

    struct TServer;

private:
    std::unique_ptr<TServer> m_server;
};
