#include "HttpFrontEnd.h"

#include "ExporterConfig.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kRootPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tarnwick-exporter</title></head>\n"
    "<body><h1>tarnwick-exporter</h1>\n<p>The blocking state of Microsoft SQL Servers for Prometheus.</p>\n"
    "<p><a href=\"metrics\">Metrics</a></p>\n</body></html>\n";

// Set on the thread that answers a connection which waited past the queue's bound: it is refused.
thread_local bool t_refusing = false;

int msLeft(Clock::time_point deadline, int most)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, most));
}

bool waitFor(int fd, short events, int ms)
{
    pollfd p = {fd, events, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// A connection's socket as the library reads and writes it: a request may take so many bytes and so
// much time, from its first byte (the connection's start, for the first) to its answer, however
// slowly or endlessly the client sends.
class TBoundedStream : public httplib::Stream
{
public:
    TBoundedStream(int fd, const THttpLimits &limits) : m_fd(fd), m_limits(limits) { Restart(); }

    void Restart()
    {
        m_deadline = Clock::now() + std::chrono::milliseconds(m_limits.RequestMs);
        m_read = 0;
    }

    bool is_readable() const override { return waitFor(m_fd, POLLIN, readWait()); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_limits.WriteWaitMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_read >= static_cast<size_t>(m_limits.RequestBytes) || !waitFor(m_fd, POLLIN, readWait()))
            return -1;
        size = std::min(size, static_cast<size_t>(m_limits.RequestBytes) - m_read);
        ssize_t n = 0;
        do {
            n = ::recv(m_fd, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            m_read += static_cast<size_t>(n);
        return n;
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n = 0;
        do {
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(::getsockname, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    int readWait() const { return msLeft(m_deadline, m_limits.ReadWaitMs); }

    template<typename Name>
    void addressOf(Name name, std::string &ip, int &port) const
    {
        sockaddr_storage address = {};
        socklen_t length = sizeof(address);
        ip.clear();
        port = 0;
        if (name(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int m_fd;
    const THttpLimits &m_limits;
    Clock::time_point m_deadline;
    size_t m_read = 0;
};

// The threads that serve connections, and a bound on the connections that wait for one: past it, a
// connection is answered 503 at once on the accepting thread, without reading it.
class TBoundedQueue : public httplib::TaskQueue
{
public:
    TBoundedQueue(int threads, int queued) : m_most(static_cast<size_t>(queued))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }

    void enqueue(std::function<void()> fn) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_jobs.size() < m_most) {
                m_jobs.push_back(std::move(fn));
                m_wake.notify_one();
                return;
            }
        }
        t_refusing = true;
        fn();
        t_refusing = false;
    }

    void shutdown() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            fn();
        }
    }

    size_t m_most;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

void refuse(int fd)
{
    static const char answer[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Length: 27\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
                                 "Too many requests at once.\n";
    (void)::send(fd, answer, sizeof(answer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string statusText(int status)
{
    switch (status) {
    case 400: return "400 Bad Request\n";
    case 404: return "404 Not Found: see /metrics\n";
    case 413: return "413 Payload Too Large\n";
    case 414: return "414 URI Too Long\n";
    default: return std::to_string(status) + "\n";
    }
}

std::optional<double> scrapeTimeout(const httplib::Request &request)
{
    const std::string text = request.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    bool ok = false;
    const double seconds = QString::fromStdString(text).toDouble(&ok);
    if (!ok || !(seconds > 0))
        return std::nullopt;
    return seconds;
}

} // namespace

// The library's server, with each connection served through a bounded stream.
struct THttpFrontEnd::TServer : public httplib::Server
{
    TServer(TScrapeHandler handler, THttpLimits bounds) : scrape(std::move(handler)), limits(bounds) {}

    // The library listens with a backlog of 5: a burst of connections past it waits in the kernel's
    // retries for seconds. Listening again on the bound socket takes the system's largest instead.
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    TScrapeHandler scrape;
    THttpLimits limits;
    std::atomic<int> scrapes{0};
    int port = 0;

private:
    bool process_and_close_socket(socket_t sock) override
    {
        if (t_refusing) {
            refuse(sock);
        } else {
            TBoundedStream stream(sock, limits);
            for (int left = limits.KeptAliveRequests; left > 0 && is_running(); --left) {
                // The first request may take the whole of a request's time; a kept-alive one must begin
                // within the read wait.
                if (left < limits.KeptAliveRequests && !waitFor(sock, POLLIN, limits.ReadWaitMs))
                    break;
                stream.Restart();
                bool closed = false;
                if (!process_request(stream, left == 1, closed, nullptr) || closed)
                    break;
            }
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }
};

namespace {

void serveMetrics(THttpFrontEnd::TServer &server, const httplib::Request &request, httplib::Response &response)
{
    if (server.scrapes.fetch_add(1) >= server.limits.ConcurrentScrapes) {
        server.scrapes.fetch_sub(1);
        response.status = 503;
        response.set_header("Retry-After", "1");
        response.set_content("Too many scrapes at once.\n", "text/plain; charset=utf-8");
        return;
    }
    try {
        response.set_content(server.scrape(scrapeTimeout(request)), "text/plain; version=0.0.4; charset=utf-8");
    } catch (...) {
        server.scrapes.fetch_sub(1);
        throw;
    }
    server.scrapes.fetch_sub(1);
}

void route(THttpFrontEnd::TServer &server)
{
    server.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_content("Only GET and HEAD are answered here.\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/metrics", [&server](const httplib::Request &request, httplib::Response &response) {
        serveMetrics(server, request, response);
    });
    server.Get("/", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(kRootPage, "text/html; charset=utf-8");
    });
    server.Get("/-/healthy", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("Healthy.\n", "text/plain; charset=utf-8");
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            response.set_content(statusText(response.status), "text/plain; charset=utf-8");
    });
    // The one place where a request's failure ends: an answer, never the exporter's end.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        response.status = 500;
        response.set_content("The scrape failed.\n", "text/plain; charset=utf-8");
    });
}

} // namespace

THttpFrontEnd::THttpFrontEnd(TScrapeHandler scrape, THttpLimits limits)
    : m_server(std::make_unique<TServer>(std::move(scrape), limits))
{
    TServer &server = *m_server;
    server.new_task_queue = [limits] { return new TBoundedQueue(limits.Threads, limits.QueuedConnections); };
    server.set_payload_max_length(static_cast<size_t>(limits.RequestBytes));
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, with which a second exporter of
    // the same user would share the port instead of being told that it is taken.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    route(server);
}

THttpFrontEnd::~THttpFrontEnd() = default;

void THttpFrontEnd::Bind(const QString &listenAddress)
{
    const auto [host, port] = ParseListenAddress(listenAddress);
    if (host.find(':') != std::string::npos)
        m_server->set_address_family(AF_INET6);
    errno = 0;
    const bool bound = port == 0 ? (m_server->port = m_server->bind_to_any_port(host)) > 0 : m_server->bind_to_port(host, port);
    if (!bound) {
        const int why = errno;
        throw EConfigError(QStringLiteral("cannot listen on %1: %2")
                               .arg(listenAddress, why ? QString::fromLocal8Bit(std::strerror(why)) : QStringLiteral("the address cannot be bound"))
                               .toStdString());
    }
    if (port != 0)
        m_server->port = port;
    m_server->WidenBacklog();
}

int THttpFrontEnd::Port() const
{
    return m_server->port;
}

void THttpFrontEnd::Run()
{
    m_server->listen_after_bind();
}

void THttpFrontEnd::Stop()
{
    m_server->stop();
}
