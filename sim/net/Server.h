#pragma once

#include "sim/engine/Engine.h"
#include "sim/net/HeapKeeper.h"
#include "sim/net/Governor.h"
#include "sim/net/Options.h"
#include "sim/net/TlsChannel.h"
#include "sim/tds/LoginResponse.h"

#include <asio.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim::net {

class Session;

// Accepts TDS connections on a loopback address and keeps their sessions. One event loop runs
// everything: the sessions, the engine's posted work and its kills.
class Server
{
public:
    // Throws TlsError when the certificate or key of the options cannot be used.
    Server(asio::io_context &io, Engine &engine, const Options &options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    // Closes the listener and every session.
    void stop();

    uint16_t port() const { return m_port; }
    size_t sessionCount() const { return m_sessions.size(); }

    // For sessions.
    asio::io_context &io() { return m_io; }
    Engine &engine() { return m_engine; }
    const Faults &faults() const { return m_options.faults; }
    const tds::ServerIdentity &identity() const { return m_identity; }
    tds::EncryptionSetting encryption() const { return m_options.encryption; }
    // Null when the server has no certificate.
    const TlsContext *tls() const { return m_tls.get(); }
    const auth::KerberosSettings &kerberos() const { return m_options.kerberos; }
    // The principal whose key accepts integrated logins: --kerberos-service, or MSSQLSvc/ADDRESS:PORT
    // of the listener, the name that clients ask their KDC for.
    std::string kerberosService() const;
    Governor &governor() { return m_governor; }
    void bindSpid(int32_t spid, Session *session);
    void sessionClosed(Session *session);
    // The session has logged in, or let go of its resources: no longer among those waiting.
    void stopsWaiting(Session *session);
    // A TLS handshake starts or ends (done, or the session gone). Past the limit on handshakes
    // in progress, the oldest gives way.
    void handshakeBegins(Session *session);
    void handshakeEnds(Session *session);
    // What a session reads into: one buffer for all, as one thread serves them all.
    std::vector<uint8_t> &readBuffer() { return m_readBuffer; }
    // A response has gone out (see HeapKeeper).
    void responseSent() { m_heap.touched(); }

private:
    void accept();
    void acceptFailed(const asio::error_code &ec);
    bool closeOldestUnlogged();

public:
    // Frees at least `needed` bytes of the governor's total by dropping the largest unfinished
    // requests of sessions other than `keep`; false when there are not enough of them.
    bool shedUnfinished(size_t needed, Session *keep);
    // The same by closing connections that have not logged in (`keep` aside), the oldest first, as
    // when descriptors run out; false when not enough of them could.
    bool makeRoomForWaiting(size_t needed, Session *keep);
    // A connection that has not logged in was refused past a memory cap.
    void waitingRefused(const std::string &reason);

private:
    void kill(int32_t spid);

    asio::io_context &m_io;
    Engine &m_engine;
    Options m_options;
    tds::ServerIdentity m_identity;
    std::unique_ptr<TlsContext> m_tls;
    Governor m_governor;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    HeapKeeper m_heap;
    std::vector<uint8_t> m_readBuffer = std::vector<uint8_t>(64 * 1024);
    uint16_t m_port = 0;
    uint64_t m_nextSessionId = 1;
    bool m_stopped = false;
    // Handlers that outlive the server (queued, cancelled) find it gone through this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unordered_map<Session *, std::shared_ptr<Session>> m_sessions;
    std::unordered_map<int32_t, Session *> m_bySpid;
    // Oldest first (session ids grow): connections that have not logged in, and TLS handshakes.
    std::map<uint64_t, Session *> m_waiting;
    std::map<uint64_t, Session *> m_handshaking;
    BurstLog m_waitingGiveWay;
    BurstLog m_waitingRefused;
    BurstLog m_handshakesGiveWay;
};

// The host's name as the server reports it (upper case, as Windows shows a computer name).
std::string serverHostName();

} // namespace sim::net
