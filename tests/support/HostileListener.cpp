#include "HostileListener.h"

#include "LoopbackSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

// How long one pass of the loop waits, so that the stop flag is seen soon.
constexpr int kPollMs = 50;

// Writes all of data, waiting at most a second for room: a test's peer that stops reading must not
// hold the listener.
void writeAll(int fd, const uint8_t *data, size_t size)
{
    size_t done = 0;
    for (int tries = 0; done < size && tries < 20; ++tries) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, kPollMs);
    }
}

struct Link
{
    int client = -1;
    int server = -1; // Proxy only
    bool firstPacketSeen = false;
};

} // namespace

HostileListener::HostileListener(TMode mode, uint16_t targetPort)
    : m_mode(mode)
    , m_targetPort(targetPort)
{
    m_listenFd = listenLoopback(m_port);
    if (m_listenFd < 0)
        throw std::runtime_error("the test's listener cannot listen on 127.0.0.1");
    m_thread = std::thread([this] { run(); });
}

HostileListener::~HostileListener()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
}

void HostileListener::answerNextRequestWith(std::vector<uint8_t> answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(answer);
}

void HostileListener::stallWhenClientSends(std::vector<uint8_t> pattern)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stallPattern = std::move(pattern);
}

std::vector<uint8_t> HostileListener::utf16(const std::string &text)
{
    std::vector<uint8_t> out;
    for (const char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> HostileListener::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void HostileListener::run()
{
    std::vector<Link> links;
    uint8_t buffer[65536];
    while (!m_stop) {
        if (m_dropLinks.exchange(false)) {
            for (const Link &l : links) {
                ::close(l.client);
                if (l.server >= 0)
                    ::close(l.server);
            }
            links.clear();
        }
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}};
        for (const Link &l : links) {
            fds.push_back({l.client, POLLIN, 0});
            if (l.server >= 0)
                fds.push_back({l.server, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), kPollMs) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++m_connections;
                Link l;
                l.client = fd;
                if (m_mode == Proxy) {
                    l.server = connectLoopback(m_targetPort);
                    if (l.server < 0) {
                        ::close(fd);
                        continue;
                    }
                }
                links.push_back(l);
            }
        }
        auto readable = [&fds](int fd) {
            for (const pollfd &p : fds) {
                if (p.fd == fd)
                    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            }
            return false;
        };
        for (auto it = links.begin(); it != links.end();) {
            bool closed = false;
            if (readable(it->client)) {
                const ssize_t n = ::recv(it->client, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) {
                    closed = true;
                } else {
                    std::vector<uint8_t> answer;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_received.insert(m_received.end(), buffer, buffer + n);
                        answer.swap(m_answer);
                        if (!m_stallPattern.empty()
                            && std::search(buffer, buffer + n, m_stallPattern.begin(), m_stallPattern.end()) != buffer + n) {
                            m_stallPattern.clear();
                            m_stalled = true;
                        }
                    }
                    if (!answer.empty()) {
                        writeAll(it->client, answer.data(), answer.size());
                        m_stalled = true;
                    }
                    if (m_mode == CloseAtOnce && !it->firstPacketSeen)
                        closed = true;
                    it->firstPacketSeen = true;
                    if (m_mode == Proxy && !m_stalled)
                        writeAll(it->server, buffer, size_t(n));
                }
            }
            if (!closed && it->server >= 0 && readable(it->server)) {
                const ssize_t n = ::recv(it->server, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0)
                    closed = true;
                else if (!m_stalled)
                    writeAll(it->client, buffer, size_t(n));
            }
            if (closed) {
                ::close(it->client);
                if (it->server >= 0)
                    ::close(it->server);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Link &l : links) {
        ::close(l.client);
        if (l.server >= 0)
            ::close(l.server);
    }
}

} // namespace testsupport
