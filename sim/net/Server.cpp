#include "sim/net/Server.h"

#include "sim/net/Log.h"
#include "sim/net/Session.h"
#include "sim/text/Text.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>

namespace sim::net {

std::string serverHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "TARNWICK";
    std::string host(name);
    const auto dot = host.find('.');
    if (dot != std::string::npos)
        host.resize(dot);
    for (char &c : host)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return host;
}

Server::Server(asio::io_context &io, Engine &engine, const Options &options)
    : m_io(io), m_engine(engine), m_options(options), m_governor(options.limits), m_acceptor(io), m_acceptRetry(io),
      m_heap(io)
{
    m_identity.progName = engine.serverName();
    // ERROR and INFO tokens name the server as @@SERVERNAME does.
    m_identity.serverName = engine.instanceName().empty() ? toUtf16(serverHostName()) : engine.instanceName();
    m_identity.major = engine.versionMajor();
    m_identity.minor = engine.versionMinor();
    m_identity.build = engine.versionBuild();
    if (!options.tlsCertificate.empty())
        m_tls = std::make_unique<TlsContext>(options.tlsCertificate, options.tlsKey);

    m_engine.setPost([&io](std::chrono::milliseconds delay, std::function<void()> work) {
        auto timer = std::make_shared<asio::steady_timer>(io, delay);
        timer->async_wait([timer, work = std::move(work)](const asio::error_code &ec) {
            if (ec)
                return;
            try {
                work();
            } catch (const std::exception &e) {
                logLine(std::string("engine: scheduled work failed: ") + e.what());
            }
        });
    });
    m_engine.setKillHandler([this](int32_t spid) { kill(spid); });
}

Server::~Server()
{
    stop();
    m_engine.setKillHandler({});
}

void Server::start()
{
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(m_options.listen), m_options.port);
    raiseDescriptorLimit();
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    m_port = m_acceptor.local_endpoint().port();
    accept();
}

std::string Server::kerberosService() const
{
    if (!m_options.kerberos.service.empty())
        return m_options.kerberos.service;
    return "MSSQLSvc/" + m_options.listen + ":" + std::to_string(m_port);
}

void Server::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    asio::error_code ec;
    m_acceptor.close(ec);
    m_acceptRetry.cancel();
    auto sessions = m_sessions;
    for (auto &entry : sessions)
        entry.second->shutdown();
    m_sessions.clear();
    m_bySpid.clear();
    m_waiting.clear();
    m_handshaking.clear();
}

void Server::accept()
{
    std::weak_ptr<bool> alive = m_alive;
    m_acceptor.async_accept([this, alive](const asio::error_code &ec, asio::ip::tcp::socket socket) {
        if (alive.expired() || m_stopped)
            return;
        if (ec) {
            if (ec == asio::error::operation_aborted)
                return;
            acceptFailed(ec);
            return;
        }
        auto session = std::make_shared<Session>(*this, std::move(socket), m_nextSessionId++);
        m_sessions.emplace(session.get(), session);
        m_waiting.emplace(session->id(), session.get());
        session->start();
        accept();
    });
}

void Server::acceptFailed(const asio::error_code &ec)
{
    if (auto line = m_governor.acceptFailed(ec))
        logLine(*line);
    // Out of descriptors: a connection that never logged in gives its own up for one that may.
    // Otherwise wait a little instead of spinning; the sessions in hand are served meanwhile.
    const bool outOfDescriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
    const bool room = outOfDescriptors && closeOldestUnlogged();
    std::weak_ptr<bool> alive = m_alive;
    m_acceptRetry.expires_after(room ? std::chrono::milliseconds(0) : std::chrono::milliseconds(100));
    m_acceptRetry.async_wait([this, alive](const asio::error_code &e) {
        if (!e && !alive.expired() && !m_stopped)
            accept();
    });
}

bool Server::closeOldestUnlogged()
{
    if (m_waiting.empty())
        return false;
    // Not logged one by one: the burst's line says why.
    m_waiting.begin()->second->evict("");
    return true;
}

bool Server::makeRoomForWaiting(size_t needed, Session *keep)
{
    size_t available = 0;
    for (const auto &entry : m_waiting) {
        if (available >= needed)
            break;
        if (entry.second != keep)
            available += entry.second->heldBytes();
    }
    if (available < needed)
        return false;
    if (auto line = m_waitingGiveWay.note("past the memory cap: connections that have not logged in give way to a "
                                          "newer one, the oldest first",
                                          "such connections"))
        logLine(*line);
    size_t freed = 0;
    while (freed < needed) {
        auto it = m_waiting.begin();
        if (it != m_waiting.end() && it->second == keep)
            ++it;
        if (it == m_waiting.end())
            break;
        freed += it->second->heldBytes();
        it->second->evict(""); // leaves m_waiting
    }
    return true;
}

void Server::waitingRefused(const std::string &reason)
{
    if (auto line = m_waitingRefused.note(reason + "; a connection that had not logged in was closed",
                                          "such connections"))
        logLine(*line);
}

void Server::stopsWaiting(Session *session)
{
    m_waiting.erase(session->id());
    m_handshaking.erase(session->id());
}

void Server::handshakeBegins(Session *session)
{
    m_handshaking.emplace(session->id(), session);
    const size_t limit = m_governor.limits().maxHandshakes;
    while (m_handshaking.size() > limit && m_handshaking.begin()->second != session) {
        if (auto line = m_handshakesGiveWay.note("more than " + std::to_string(limit)
                                                     + " TLS handshakes in progress: the oldest gives way",
                                                 "such handshakes"))
            logLine(*line);
        m_handshaking.begin()->second->evict(""); // leaves m_handshaking
    }
}

void Server::handshakeEnds(Session *session)
{
    m_handshaking.erase(session->id());
}

bool Server::shedUnfinished(size_t needed, Session *keep)
{
    std::vector<Session *> candidates;
    size_t available = 0;
    for (const auto &entry : m_sessions) {
        Session *s = entry.first;
        if (s != keep && s->open() && s->holdsUnfinishedRequest() && s->heldBytes() > 0) {
            candidates.push_back(s);
            available += s->heldBytes();
        }
    }
    if (available < needed)
        return false;
    std::sort(candidates.begin(), candidates.end(),
              [](const Session *a, const Session *b) { return a->heldBytes() > b->heldBytes(); });
    size_t freed = 0;
    for (Session *s : candidates) {
        if (freed >= needed)
            break;
        freed += s->heldBytes();
        s->shed("disconnected: its unfinished request gives way to another session's response");
    }
    return true;
}

void Server::bindSpid(int32_t spid, Session *session)
{
    m_bySpid[spid] = session;
}

void Server::sessionClosed(Session *session)
{
    const int32_t spid = session->spid();
    auto it = m_bySpid.find(spid);
    if (it != m_bySpid.end() && it->second == session)
        m_bySpid.erase(it);
    stopsWaiting(session);
    m_sessions.erase(session);
    m_heap.touched();
}

void Server::kill(int32_t spid)
{
    auto it = m_bySpid.find(spid);
    if (it == m_bySpid.end())
        return;
    Session *session = it->second;
    m_bySpid.erase(it);
    session->killed();
}

} // namespace sim::net
