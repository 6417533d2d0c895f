#include "CapturingProxy.h"

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace testsupport {

namespace {

// A peer that stops reading cannot hold the relay for good.
void boundSends(int fd)
{
    timeval t{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

struct Pair
{
    int client = -1;
    int server = -1;
    size_t index = 0; // into the captured streams
};

} // namespace

CapturingProxy::CapturingProxy(uint16_t upstreamPort) : m_upstream(upstreamPort)
{
    m_listener = listenLoopback(m_port);
    if (m_listener < 0)
        return;
    m_thread = std::thread([this] { run(); });
}

CapturingProxy::~CapturingProxy()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::vector<uint8_t> CapturingProxy::clientBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> all;
    for (const auto &s : m_sent)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

void CapturingProxy::run()
{
    std::vector<Pair> pairs;
    std::array<uint8_t, 65536> buffer{};
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Pair &p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            const int server = client >= 0 ? connectLoopback(m_upstream) : -1;
            if (server < 0) {
                if (client >= 0)
                    ::close(client);
            } else {
                boundSends(client);
                boundSends(server);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.emplace_back();
                pairs.push_back({client, server, m_sent.size() - 1});
                ++m_connections;
            }
        }
        const size_t polled = (fds.size() - 1) / 2; // pairs accepted just now were not polled yet
        std::vector<Pair> open;
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair &p = pairs[i];
            bool closed = false;
            for (int side = 0; side < 2 && i < polled; ++side) {
                const pollfd &f = fds[1 + i * 2 + side];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(f.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                const int to = side == 0 ? p.server : p.client;
                if (side == 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sent[p.index].insert(m_sent[p.index].end(), buffer.data(), buffer.data() + n);
                } else {
                    m_serverBytes += static_cast<uint64_t>(n);
                }
                ssize_t off = 0;
                while (off < n) {
                    const ssize_t k = ::send(to, buffer.data() + off, size_t(n - off), MSG_NOSIGNAL);
                    if (k <= 0) {
                        closed = true;
                        break;
                    }
                    off += k;
                }
            }
            if (closed) {
                ::close(p.client);
                ::close(p.server);
            } else {
                open.push_back(p);
            }
        }
        pairs = std::move(open);
    }
    for (const Pair &p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace testsupport
