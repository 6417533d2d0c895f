#include "sim/net/Session.h"

#include "sim/auth/WindowsAccount.h"
#include "sim/net/Log.h"
#include "sim/net/Server.h"
#include "sim/tds/Bytes.h"
#include "sim/tds/Login7.h"
#include "sim/tds/LoginResponse.h"
#include "sim/tds/Prelogin.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/Sspi.h"
#include "sim/tds/TdsVersion.h"
#include "sim/text/Text.h"

namespace sim::net {

namespace {

// Bytes of tokens made per write while a large result goes out; more than a packet, so that
// what a write keeps back for the next packet lies in the last chunk alone.
constexpr size_t ChunkBytes = 64 * 1024;
static_assert(ChunkBytes > tds::MaxPacketSize);
// Requests a client may send ahead while one is in hand.
constexpr size_t MaxQueuedRequests = 4;
// How long a closing connection waits for the client to hang up before it is dropped.
constexpr auto LingerTime = std::chrono::seconds(2);
// How long a client may take over the TLS handshake.
constexpr auto HandshakeTime = std::chrono::seconds(10);
// What a connection costs while it holds nothing else: this object, its socket's state in the
// event loop and its entries in the server's tables (about 3.5 KB a connection in the server's
// resident memory, 2,000 idle connections measured).
constexpr size_t ConnectionBytes = sizeof(Session) + 2048;

std::string hexByte(uint8_t b)
{
    const char *digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 0x0F];
}

// The server's answer to a stream it cannot read.
constexpr int32_t ProtocolErrorNumber = 4002;
const char *const ProtocolErrorText = "The incoming tabular data stream (TDS) protocol stream is incorrect.";

} // namespace

Session::Session(Server &server, asio::ip::tcp::socket socket, uint64_t id)
    : m_server(server), m_socket(std::move(socket)), m_delay(server.io()), m_linger(server.io()),
      m_handshakeTimer(server.io()), m_loginTimer(server.io()), m_id(id)
{
    asio::error_code ec;
    const auto peer = m_socket.remote_endpoint(ec);
    m_peer = ec ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port());
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    m_socket.non_blocking(true, ec);
}

std::string Session::who() const
{
    std::string s = "session " + std::to_string(m_id) + " (" + m_peer;
    if (m_spid)
        s += ", spid " + std::to_string(m_spid);
    return s + ")";
}

void Session::start()
{
    // The connection's own cost counts from the start: idle connections are held to the caps too.
    if (!account())
        return;
    // A connection that does not log in in time is closed: idle sockets cannot pile up.
    const auto bound = m_server.governor().limits().loginTimeout;
    m_loginTimer.expires_after(bound);
    auto self = shared_from_this();
    m_loginTimer.async_wait([this, self, bound](const asio::error_code &ec) {
        if (ec || m_loggedIn || !open())
            return;
        end("no login within " + std::to_string(bound.count()) + " ms");
    });
    read();
}

size_t Session::countedBytes() const
{
    size_t bytes = ConnectionBytes + m_reader.bufferedBytes() + m_responseBytes + m_out.capacity()
        + m_chunks[0].data().capacity() + m_chunks[1].data().capacity() + m_plain.capacity() + m_sealed.capacity()
        + m_headers.capacity() + m_pieces.capacity() * sizeof(tds::PacketWriter::Piece)
        + m_wire.capacity() * sizeof(asio::const_buffer) + m_login.sspi.capacity();
    for (const tds::Message &m : m_queue)
        bytes += m.payload.capacity();
    if (m_tls)
        bytes += m_tls->heldBytes();
    if (m_loginTls)
        bytes += m_loginTls->heldBytes();
    if (m_security)
        bytes += auth::SecurityContext::HeldBytes;
    return bytes;
}

bool Session::account(bool engineCalling)
{
    if (m_shed)
        return false;
    const size_t bytes = countedBytes();
    Governor &governor = m_server.governor();
    Governor::Verdict verdict = governor.hold(m_heldBytes, bytes);
    if (verdict == Governor::Verdict::PastTotalCap) {
        // A response made for this client: unfinished requests of others give way to it first.
        // Anything else: connections that have not logged in give way, the oldest first.
        const size_t others = governor.totalHeld() - m_heldBytes;
        const size_t room = governor.limits().totalBytes > others ? governor.limits().totalBytes - others : 0;
        const bool madeRoom = m_responseBytes > 0 ? m_server.shedUnfinished(bytes - room, this)
                                                  : m_server.makeRoomForWaiting(bytes - room, this);
        if (madeRoom)
            verdict = governor.hold(m_heldBytes, bytes);
    }
    if (verdict == Governor::Verdict::Held)
        return true;
    const std::string reason = "disconnected: " + governor.describe(verdict, bytes);
    if (!m_loggedIn) {
        // Floods of connections are logged by the burst.
        m_server.waitingRefused(reason);
        end("");
        return false;
    }
    if (!engineCalling) {
        end(reason);
        return false;
    }
    // The engine is still in the call that brought the outcome: the session ends after it.
    m_executing = false;
    m_busy = true;
    auto self = shared_from_this();
    asio::post(m_server.io(), [self, reason] { self->end(reason); });
    return false;
}

void Session::shed(const std::string &reason)
{
    if (m_shed || !open())
        return;
    m_shed = true;
    m_server.governor().release(m_heldBytes);
    auto self = shared_from_this();
    asio::post(m_server.io(), [self, reason] { self->end(reason); });
}

void Session::releaseResources()
{
    m_server.stopsWaiting(this);
    m_loginTimer.cancel();
    m_responseBytes = 0;
    m_server.governor().release(m_heldBytes);
    if (m_admitted) {
        m_admitted = false;
        m_server.governor().userGone();
    }
}

void Session::read()
{
    // Waits without a buffer of its own: an idle connection costs its socket and this object, and
    // what comes is read into the server's one buffer (everything runs on one thread).
    auto self = shared_from_this();
    m_socket.async_wait(asio::socket_base::wait_read, [this, self](const asio::error_code &waited) {
        if (m_phase == Phase::Closed || m_shed)
            return;
        asio::error_code ec = waited;
        size_t n = 0;
        std::vector<uint8_t> &buffer = m_server.readBuffer();
        if (!ec)
            n = m_socket.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            read();
            return;
        }
        arrived(ec, buffer.data(), n);
    });
}

void Session::arrived(const asio::error_code &ec, const uint8_t *data, size_t n)
{
    if (m_phase == Phase::Closing) {
        // Waiting for the client to hang up after the last response: its bytes are dropped.
        if (ec)
            closeSocket();
        else
            read();
        return;
    }
    if (ec) {
        if (m_busy || m_reader.hasPartialMessage())
            end("client gone in the middle of a request: " + ec.message());
        else
            end("");
        return;
    }
    if (!feed(data, n))
        return;
    flushTls();
    if (!account())
        return;
    tds::Message message;
    while (open() && m_reader.next(message)) {
        if (message.type == tds::PacketType::Attention) {
            handleAttention();
        } else if (m_busy) {
            if (m_queue.size() >= MaxQueuedRequests) {
                end("too many requests sent ahead of their responses");
                return;
            }
            m_queue.push_back(std::move(message));
        } else {
            dispatch(std::move(message));
        }
    }
    if (open() && account())
        read();
}

bool Session::feed(const uint8_t *data, size_t n)
{
    try {
        if (m_loginTls) {
            m_plain.clear();
            m_loginTls->feed(data, n, m_plain);
            if (m_loginTls->done()) {
                // The login is in: from here on both sides speak in clear.
                m_loginTls.reset();
                m_tls.reset();
            }
            m_reader.feed(m_plain.data(), m_plain.size());
        } else if (m_tlsIn) {
            m_plain.clear();
            const bool tlsOpen = m_tls->decrypt(data, n, m_plain);
            m_reader.feed(m_plain.data(), m_plain.size());
            if (!tlsOpen) {
                end("");
                return false;
            }
        } else {
            m_reader.feed(data, n);
        }
    } catch (const TlsError &e) {
        end(e.what());
        return false;
    } catch (const tds::ProtocolError &e) {
        // The framing is lost: nothing more can be read, nor answered in step.
        end(std::string("bad packet: ") + e.what());
        return false;
    }
    return true;
}

void Session::dispatch(tds::Message message)
{
    try {
        switch (message.type) {
        case tds::PacketType::Prelogin:
            handlePrelogin(message);
            return;
        case tds::PacketType::Login7:
            handleLogin(message);
            return;
        case tds::PacketType::Sspi:
            handleSspi(message);
            return;
        case tds::PacketType::SqlBatch:
            handleBatch(message);
            return;
        case tds::PacketType::Rpc:
            handleRpc(message);
            return;
        case tds::PacketType::TransactionManager:
            handleTransaction(message);
            return;
        default:
            if (m_phase == Phase::LoggedIn)
                refuse(ProtocolErrorNumber, 16, ProtocolErrorText,
                       "request of type " + std::to_string(int(message.type)) + " not supported");
            else
                end("request of type " + std::to_string(int(message.type)) + " before login");
            return;
        }
    } catch (const tds::ProtocolError &e) {
        refuse(ProtocolErrorNumber, 16, ProtocolErrorText, std::string("bad request: ") + e.what());
    } catch (const std::exception &e) {
        end(std::string("request failed: ") + e.what());
    }
}

void Session::handlePrelogin(const tds::Message &message)
{
    if (m_phase == Phase::TlsHandshake) {
        handleHandshake(message);
        return;
    }
    if (m_phase != Phase::Prelogin) {
        end("PRELOGIN after PRELOGIN");
        return;
    }
    const tds::PreloginRequest request = tds::parsePrelogin(message.payload);
    const auto setting = m_server.tls() ? m_server.encryption() : tds::EncryptionSetting::NotSupported;
    const tds::EncryptionDecision decision = tds::negotiateEncryption(setting, request.encryption);
    if (decision.unreadable) {
        // SQL Server sends no answer to a PRELOGIN it cannot take, and writes this to its log.
        end("error 17828: The prelogin packet used to open the connection is structurally invalid; the "
            "connection has been closed. Please contact the vendor of the client library. (ENCRYPTION "
            + hexByte(*request.encryption) + ")");
        return;
    }
    tds::PreloginAnswer answer;
    answer.versionMajor = m_server.identity().major;
    answer.versionMinor = m_server.identity().minor;
    answer.versionBuild = m_server.identity().build;
    answer.encryption = decision.answer;
    answer.includeMars = request.hasMars;
    m_protection = decision.protection;
    m_phase = Phase::Login;
    if (m_protection != tds::Protection::None && !decision.refuse) {
        m_tls = std::make_unique<TlsChannel>(*m_server.tls());
        m_phase = Phase::TlsHandshake;
        m_server.handshakeBegins(this);
        auto self = shared_from_this();
        m_handshakeTimer.expires_after(HandshakeTime);
        m_handshakeTimer.async_wait([this, self](const asio::error_code &ec) {
            if (!ec && m_phase == Phase::TlsHandshake)
                end("the TLS handshake did not end in time");
        });
    }

    Response response;
    response.type = tds::PacketType::TabularResult;
    response.tokens = tds::buildPreloginResponse(answer);
    if (decision.refuse) {
        // The two sides cannot agree: the answer says what the server needs, and the connection ends.
        response.closeAfter = true;
        logLine(who()
                + (setting == tds::EncryptionSetting::NotSupported
                       ? ": the client requires encryption, which this server does not support"
                       : ": the client cannot encrypt, and this server requires encryption"));
    }
    respond(std::move(response));
}

void Session::handleHandshake(const tds::Message &message)
{
    std::vector<uint8_t> reply;
    bool done = false;
    try {
        done = m_tls->handshake(message.payload.data(), message.payload.size(), reply);
    } catch (const TlsError &e) {
        logLine(who() + ": " + e.what());
        if (reply.empty()) {
            end("");
            return;
        }
        // The alert tells the client why.
        Response alert;
        alert.type = tds::PacketType::Prelogin;
        alert.tokens = std::move(reply);
        alert.clear = true;
        alert.closeAfter = true;
        respond(std::move(alert));
        return;
    }
    if (done) {
        m_handshakeTimer.cancel();
        m_server.handshakeEnds(this);
        m_phase = Phase::Login;
        m_tlsIn = m_tlsOut = m_protection == tds::Protection::Session;
        if (!m_tlsIn)
            m_loginTls = std::make_unique<LoginOnlyTls>(*m_tls);
        logLine(who() + ": " + m_tls->description()
                + (m_tlsOut ? ", the whole session encrypted" : ", the login encrypted"));
    }
    if (reply.empty())
        return; // a part of the client's flight: the rest comes in the next packets
    Response flight;
    flight.type = tds::PacketType::Prelogin;
    flight.tokens = std::move(reply);
    flight.clear = true;
    respond(std::move(flight));
}

void Session::handleLogin(const tds::Message &message)
{
    if (m_phase == Phase::TlsHandshake) {
        end("LOGIN7 before the TLS handshake was done");
        return;
    }
    if (m_phase != Phase::Prelogin && m_phase != Phase::Login) {
        end("LOGIN7 after login");
        return;
    }
    if (!m_tlsIn && m_server.tls() && m_server.encryption() == tds::EncryptionSetting::Required) {
        end("LOGIN7 in clear text, and this server requires encryption");
        return;
    }
    const tds::Login7 login = tds::parseLogin7(message.payload);
    Engine &engine = m_server.engine();
    m_tdsVersion = tds::negotiateTdsVersion(login.tdsVersion, engine.maxTdsVersion());
    if (m_tdsVersion == 0) {
        m_tdsVersion = tds::TdsVersion::V7_1; // the error's layout is the same for 7.0
        refuse(4002, 16, "The client's TDS version is not supported; this server speaks TDS 7.0 and later.",
               "TDS version " + std::to_string(login.tdsVersion >> 24) + " not supported");
        return;
    }
    m_login = login;
    // Every kind of login is held to the cap, before any work on its credentials.
    if (m_server.governor().users() >= m_server.governor().limits().maxConnections) {
        refuseForCap();
        return;
    }
    if (login.integratedSecurity) {
        if (m_server.kerberos().keytab.empty()) {
            refuseIntegrated("integrated login refused: no --keytab");
            return;
        }
        m_security = std::make_unique<auth::SecurityContext>(m_server.kerberos().keytab, m_server.kerberosService());
        m_phase = Phase::Sspi;
        integratedStep(login.sspi);
        return;
    }

    LoginInfo info;
    info.userName = login.userName;
    info.password = login.password;
    completeLogin(std::move(info), {});
}

void Session::handleSspi(const tds::Message &message)
{
    if (m_phase != Phase::Sspi || !m_security) {
        end("SSPI message outside an integrated login");
        return;
    }
    integratedStep(message.payload);
}

void Session::integratedStep(const std::vector<uint8_t> &token)
{
    const auth::SecurityContext::Step step = m_security->accept(token.data(), token.size());
    if (step.state == auth::SecurityContext::Step::Failed) {
        refuseIntegrated("integrated login refused: " + step.reason);
        return;
    }
    if (step.state == auth::SecurityContext::Step::Continue) {
        // The handshake goes on: the server's token alone, and the client's next in an SSPI message.
        respondTokens(tds::buildSspiToken(step.reply));
        return;
    }
    m_security.reset();
    const auto account = auth::windowsAccountFor(step.principal, m_server.kerberos().domain);
    if (!account) {
        refuseIntegrated("integrated login refused: no Windows account for " + step.principal);
        return;
    }
    logLine(who() + ": " + step.principal + " logs in as " + account->login());
    LoginInfo info;
    info.windowsLogin = true;
    info.userName = toUtf16(account->login());
    info.ntDomain = toUtf16(account->domain);
    info.ntUserName = toUtf16(account->user);
    completeLogin(std::move(info), step.reply);
}

void Session::refuseIntegrated(const std::string &reason)
{
    m_security.reset();
    // Each generation words the refusal of an untrusted integrated login its own way.
    const char *text = m_server.identity().major <= 8
                           ? "Login failed for user '(null)'. Reason: Not associated with a trusted SQL Server connection."
                           : "Login failed. The login is from an untrusted domain and cannot be used with Windows "
                             "authentication.";
    refuse(18452, 14, text, reason);
}

void Session::refuseForCap()
{
    const std::string n = std::to_string(m_server.governor().limits().maxConnections);
    refuse(17809, 20,
           "Could not connect because the maximum number of '" + n
               + "' user connections has already been reached. The system administrator can use sp_configure to "
                 "increase the maximum value. The connection has been closed.",
           "login refused: " + n + " user connections already");
}

void Session::completeLogin(LoginInfo info, const std::vector<uint8_t> &sspiReply)
{
    // An integrated login's handshake may have taken several messages while others logged in:
    // its place is taken only now, and before the engine makes a process for it.
    if (!m_server.governor().admitUser()) {
        refuseForCap();
        return;
    }
    m_admitted = true;
    const tds::Login7 &login = m_login;
    Engine &engine = m_server.engine();
    info.hostName = login.hostName;
    info.appName = login.appName;
    info.serverName = login.serverName;
    info.database = login.database;
    info.language = login.language;
    info.clientPid = login.clientPid;
    info.tdsVersion = m_tdsVersion;
    asio::error_code ec;
    const auto peer = m_socket.remote_endpoint(ec);
    info.netAddress = ec ? std::string() : peer.address().to_string();

    const LoginResult result = engine.login(info);
    if (!result.ok) {
        m_admitted = false;
        m_server.governor().userGone();
        m_phase = Phase::Login;
        respondTokens(tds::buildErrorResponse(result.error, m_server.identity(), m_tdsVersion), true);
        return;
    }
    m_spid = result.spid;
    m_loggedIn = true;
    m_server.stopsWaiting(this);
    m_loginTimer.cancel();
    m_phase = Phase::LoggedIn;
    m_server.bindSpid(m_spid, this);

    uint32_t packetSize = login.packetSize == 0 ? uint32_t(tds::DefaultPacketSize) : login.packetSize;
    packetSize = std::max<uint32_t>(512, std::min<uint32_t>(packetSize, uint32_t(tds::MaxPacketSize)));
    std::vector<uint8_t> tokens;
    if (!sspiReply.empty()) {
        // The handshake's last token goes ahead of the login acknowledgement, in the same response.
        tokens = tds::buildSspiToken(sspiReply);
    }
    const auto accepted = tds::buildLoginAccepted(result, m_server.identity(), m_tdsVersion, packetSize, login.tdsVersion);
    tokens.insert(tokens.end(), accepted.begin(), accepted.end());
    respondTokens(std::move(tokens));
    // The new size holds from the next response on.
    m_writer.setPacketSize(packetSize);
}

void Session::handleAttention()
{
    if (m_phase != Phase::LoggedIn) {
        end("attention before login");
        return;
    }
    // The acknowledgement always goes in a message of its own, after the end of the response that
    // the attention interrupted: clients read that response to its end before they look for it.
    if (m_executing) {
        if (!m_attentionWhileExecuting) {
            m_attentionWhileExecuting = true;
            m_server.engine().cancel(m_spid); // batchDone follows, perhaps at once
        }
        return;
    }
    if (m_acknowledging)
        return; // one acknowledgement answers every attention sent before it
    if (m_delaying) {
        // The response was not sent yet: an empty one takes its place.
        m_delay.cancel();
        m_delaying = false;
        Response interrupted;
        interrupted.tokens = tds::buildInterruptedDone(m_tdsVersion);
        m_response = std::make_unique<Response>(std::move(interrupted));
        m_ackAfterResponse = true;
        pump();
        return;
    }
    if (m_busy && m_response) {
        if (!m_responseEnded)
            m_cutForAttention = true;
        m_ackAfterResponse = true;
        return;
    }
    // Nothing in hand: the previous response is complete, the acknowledgement follows it.
    acknowledgeAttention();
}

void Session::acknowledgeAttention()
{
    Response ack;
    ack.tokens = tds::buildAttentionAck(m_tdsVersion);
    ack.isAck = true;
    respond(std::move(ack));
}

void Session::respondTokens(std::vector<uint8_t> tokens, bool closeAfter)
{
    Response response;
    response.tokens = std::move(tokens);
    response.closeAfter = closeAfter;
    respond(std::move(response));
}

void Session::respond(Response response)
{
    m_busy = true;
    m_responseEnded = false;
    m_acknowledging = response.isAck;
    m_response = std::make_unique<Response>(std::move(response));
    const int delay = m_server.faults().delayMs;
    if (delay > 0 && !m_acknowledging) {
        m_delaying = true;
        m_delay.expires_after(std::chrono::milliseconds(delay));
        auto self = shared_from_this();
        m_delay.async_wait([this, self](const asio::error_code &ec) {
            if (ec || !m_delaying || m_phase == Phase::Closed)
                return;
            m_delaying = false;
            pump();
        });
        return;
    }
    pump();
}

void Session::pump()
{
    if (m_writing || m_delaying || !m_response || m_phase == Phase::Closed)
        return;
    // The last write's buffer keeps what it has not sent yet (part of a packet that waited for
    // more); the new bytes go into the other.
    const tds::WriteBuffer &last = m_chunks[m_turn].data();
    const uint8_t *carried = last.data() + m_carryAt;
    const size_t carriedSize = last.size() - m_carryAt;
    m_turn ^= 1;
    tds::ByteWriter &chunk = m_chunks[m_turn];
    chunk.clear(); // keeps its capacity: two buffers for every chunk of a long result
    m_writer.setType(m_response->type);
    auto ending = tds::PacketWriter::Ending::Finish;
    const bool cut = produceChunk(chunk, ending);

    // The packets go out from the token buffers themselves, each header beside its parts.
    m_headers.clear();
    m_pieces.clear();
    const auto &bytes = chunk.data();
    const size_t framed = m_writer.frame(carried, carriedSize, bytes.data(), bytes.size(), ending, m_headers, m_pieces);
    const size_t keptBack = carriedSize + bytes.size() - framed; // within the new buffer: see ChunkBytes
    m_carryAt = bytes.size() - keptBack;
    if (gatherWire())
        writeWire(cut);
}

// The next chunk of the response's tokens; true where a fault cuts the connection after it.
bool Session::produceChunk(tds::ByteWriter &chunk, tds::PacketWriter::Ending &ending)
{
    Response &r = *m_response;
    bool cut = false;
    if (m_cutForAttention) {
        // What is left of the response is dropped; a DONE ends it, the acknowledgement follows.
        m_cutForAttention = false;
        chunk.bytes(tds::buildInterruptedDone(m_tdsVersion));
        m_responseEnded = true;
        r.batch.reset();
        r.closeAfter = false;
    } else if (r.batch) {
        const auto state = r.batch->produce(chunk, ChunkBytes);
        if (state == tds::BatchResponse::State::Finished) {
            m_responseEnded = true;
        } else if (state == tds::BatchResponse::State::Cut) {
            // The fault cuts the connection after the rows already made, as a dropped link would.
            ending = tds::PacketWriter::Ending::Flush;
            m_responseEnded = true;
            cut = true;
        } else {
            ending = tds::PacketWriter::Ending::More;
        }
    } else {
        chunk.bytes(r.tokens);
        m_responseEnded = true;
    }
    if (cut)
        r.closeAfter = true;
    return cut;
}

// The framed packets as the socket takes them: in the clear, each part where it is, or sealed by
// TLS in one record. False where TLS failed and the session ended.
bool Session::gatherWire()
{
    m_wire.clear();
    if (!m_tlsOut || m_response->clear) {
        for (const auto &p : m_pieces) {
            m_wire.push_back(asio::buffer(m_headers.data() + p.header, tds::PacketHeaderSize));
            if (p.carriedSize > 0)
                m_wire.push_back(asio::buffer(p.carried, p.carriedSize));
            if (p.size > 0)
                m_wire.push_back(asio::buffer(p.data, p.size));
        }
        return true;
    }
    m_out.clear();
    for (const auto &p : m_pieces) {
        m_out.insert(m_out.end(), m_headers.begin() + std::ptrdiff_t(p.header),
                     m_headers.begin() + std::ptrdiff_t(p.header + tds::PacketHeaderSize));
        m_out.insert(m_out.end(), p.carried, p.carried + p.carriedSize);
        m_out.insert(m_out.end(), p.data, p.data + p.size);
    }
    m_sealed.clear();
    try {
        m_tls->encrypt(m_out.data(), m_out.size(), m_sealed);
    } catch (const TlsError &e) {
        end(e.what());
        return false;
    }
    m_wire.push_back(asio::buffer(m_sealed));
    return true;
}

void Session::writeWire(bool cut)
{
    m_writing = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, m_wire, [this, self, cut](const asio::error_code &ec, size_t) {
        m_writing = false;
        if (m_phase == Phase::Closed)
            return;
        if (ec) {
            end("client gone while a response was going out: " + ec.message());
            return;
        }
        if (!m_responseEnded) {
            pump();
        } else if (cut) {
            end("closed after " + std::to_string(m_server.faults().closeAfterRows) + " rows (fault)");
            return;
        } else {
            responseComplete();
        }
        flushTls();
    });
}

void Session::flushTls()
{
    // A response in hand takes such records along: encrypt() drains them ahead of its own.
    if (m_writing || !m_tls || !open())
        return;
    m_sealed.clear();
    if (!m_tls->takeOutput(m_sealed))
        return;
    m_writing = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_sealed), [this, self](const asio::error_code &ec, size_t) {
        m_writing = false;
        if (m_phase == Phase::Closed)
            return;
        if (ec) {
            end("client gone while a TLS alert was going out: " + ec.message());
            return;
        }
        pump();
        flushTls();
    });
}

void Session::responseComplete()
{
    const bool closeAfter = m_response && m_response->closeAfter;
    m_response.reset();
    m_server.responseSent();
    m_responseBytes = 0;
    account();
    m_busy = false;
    m_responseEnded = false;
    m_acknowledging = false;
    if (closeAfter) {
        closeGracefully();
        return;
    }
    if (m_ackAfterResponse) {
        m_ackAfterResponse = false;
        acknowledgeAttention();
        return;
    }
    next();
}

void Session::next()
{
    while (!m_busy && !m_queue.empty() && m_phase != Phase::Closed && m_phase != Phase::Closing) {
        tds::Message message = std::move(m_queue.front());
        m_queue.pop_front();
        dispatch(std::move(message));
    }
}

void Session::refuse(int32_t number, uint8_t severity, const std::string &text, const std::string &reason)
{
    logLine(who() + ": " + reason);
    ServerMessage error;
    error.isError = true;
    error.number = number;
    error.severity = severity;
    error.state = 1;
    error.text = toUtf16(text);
    m_queue.clear();
    m_delaying = false;
    m_delay.cancel();
    m_cutForAttention = false;
    m_ackAfterResponse = false;
    if (m_writing) {
        // A response is on its way; its end would be lost in the error: just close.
        end("");
        return;
    }
    m_response.reset();
    m_writer.discard();
    for (tds::ByteWriter &c : m_chunks)
        c.clear();
    m_carryAt = 0;
    respondTokens(tds::buildErrorResponse(error, m_server.identity(), m_tdsVersion ? m_tdsVersion
                                                                                     : tds::TdsVersion::V7_1),
                  true);
}

void Session::end(const std::string &reason)
{
    if (m_phase == Phase::Closed)
        return;
    if (!reason.empty())
        logLine(who() + ": " + reason);
    const bool wasLoggedIn = m_loggedIn;
    m_loggedIn = false;
    m_phase = Phase::Closed;
    releaseResources();
    m_delay.cancel();
    m_linger.cancel();
    m_handshakeTimer.cancel();
    m_queue.clear();
    m_response.reset();
    closeSocket();
    auto self = shared_from_this(); // the server lets go of this session below
    if (wasLoggedIn)
        m_server.engine().logout(m_spid);
    m_server.sessionClosed(this);
}

void Session::closeGracefully()
{
    // Log out now; the socket stays until the client has read the last response and hung up.
    if (m_loggedIn) {
        m_loggedIn = false;
        m_server.engine().logout(m_spid);
    }
    releaseResources();
    m_phase = Phase::Closing;
    asio::error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    auto self = shared_from_this();
    m_linger.expires_after(LingerTime);
    m_linger.async_wait([this, self](const asio::error_code &e) {
        if (!e)
            closeSocket();
    });
    // The read in progress now drops whatever comes and notices when the client hangs up.
}

void Session::closeSocket()
{
    asio::error_code ec;
    m_linger.cancel();
    m_socket.close(ec);
    if (m_phase != Phase::Closed) {
        m_phase = Phase::Closed;
        releaseResources();
        m_server.sessionClosed(this);
    }
}

void Session::killed()
{
    // The engine has already ended the process: no logout.
    m_loggedIn = false;
    end("");
}

void Session::shutdown()
{
    end("");
}

} // namespace sim::net
