#pragma once

#include "sim/auth/SecurityContext.h"
#include "sim/engine/Engine.h"
#include "sim/net/LoginOnlyTls.h"
#include "sim/net/TlsChannel.h"
#include "sim/tds/BatchResponse.h"
#include "sim/tds/Login7.h"
#include "sim/tds/Packet.h"
#include "sim/tds/PreloginEncryption.h"
#include "sim/tds/RpcRequest.h"

#include <asio.hpp>

#include <functional>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace sim::net {

class Server;

// One client connection: PRELOGIN, LOGIN7, then batches and attentions, one request at a time.
// Anything the client sends that breaks the protocol ends this session only.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(Server &server, asio::ip::tcp::socket socket, uint64_t id);

    void start();
    // The engine killed this session's process: the connection closes, without a logout.
    void killed();
    // The server stops.
    void shutdown();

    int32_t spid() const { return m_spid; }
    uint64_t id() const { return m_id; }
    bool loggedIn() const { return m_loggedIn; }
    bool open() const { return m_phase != Phase::Closing && m_phase != Phase::Closed; }
    // The server needs the session's resources for another: it ends, with the reason logged.
    void evict(const std::string &reason) { end(reason); }
    size_t heldBytes() const { return m_heldBytes; }
    bool holdsUnfinishedRequest() const { return m_reader.hasPartialMessage(); }
    // As evict, but its bytes are free at once and the session ends after the current call.
    void shed(const std::string &reason);

private:
    // Sspi: an integrated login's handshake, between LOGIN7 and the end of its SSPI messages.
    enum class Phase { Prelogin, TlsHandshake, Login, Sspi, LoggedIn, Closing, Closed };

    // What goes out next: ready tokens, or a batch's response made piece by piece.
    struct Response
    {
        tds::PacketType type = tds::PacketType::TabularResult;
        std::vector<uint8_t> tokens;
        std::unique_ptr<tds::BatchResponse> batch;
        bool closeAfter = false;
        bool isAck = false; // an attention's acknowledgement: never delayed
        bool clear = false; // a TLS handshake flight: never inside TLS records
    };

    void read();
    void arrived(const asio::error_code &ec, const uint8_t *data, size_t n);
    // Bytes from the socket into the packet reader, through TLS where it applies; false when
    // they ended the session.
    bool feed(const uint8_t *data, size_t n);
    void dispatch(tds::Message message);
    void handlePrelogin(const tds::Message &message);
    void handleHandshake(const tds::Message &message);
    void handleLogin(const tds::Message &message);
    void handleSspi(const tds::Message &message);
    void integratedStep(const std::vector<uint8_t> &token);
    void refuseIntegrated(const std::string &reason);
    void refuseForCap();
    void completeLogin(LoginInfo info, const std::vector<uint8_t> &sspiReply);
    // The requests after the login (SessionRequests.cpp): batches, the calls of an RPC message in
    // turn, transaction manager requests, and the answers the engine gives them.
    void handleBatch(const tds::Message &message);
    void handleRpc(const tds::Message &message);
    void handleTransaction(const tds::Message &message);
    void runCalls();
    bool answerWithoutEngine(const tds::RpcRequest &rpc);
    bool loggedInFor(const char *request);
    std::function<void(BatchOutcome)> startBatch();
    void callDone(BatchOutcome outcome);
    void addAnswer(BatchOutcome outcome, const tds::RpcRequest *rpc);
    bool endIfOverflowed(const BatchOutcome &outcome);
    bool interruptedByAttention();
    void handleAttention();
    void acknowledgeAttention();
    void batchDone(BatchOutcome outcome);
    std::vector<uint8_t> procedureEnd(const tds::RpcRequest &rpc, const BatchOutcome &outcome, bool last) const;

    void respond(Response response);
    void respondTokens(std::vector<uint8_t> tokens, bool closeAfter = false);
    void pump();
    bool produceChunk(tds::ByteWriter &chunk, tds::PacketWriter::Ending &ending);
    bool gatherWire();
    void writeWire(bool cut);
    void responseComplete();
    // Sends what TLS has to say of its own accord (a refused renegotiation) when no response does.
    void flushTls();
    void next();

    // Holds what the session buffers against the caps; past one, the session ends (at once, or
    // after the current call when the engine is in it) and false comes back.
    bool account(bool engineCalling = false);
    size_t countedBytes() const;
    void releaseResources();

    void refuse(int32_t number, uint8_t severity, const std::string &text, const std::string &reason);
    void end(const std::string &reason);
    void closeGracefully();
    void closeSocket();
    std::string who() const;

    Server &m_server;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_delay;
    asio::steady_timer m_linger;
    asio::steady_timer m_handshakeTimer;
    asio::steady_timer m_loginTimer;
    uint64_t m_id;
    std::string m_peer;
    Phase m_phase = Phase::Prelogin;
    int32_t m_spid = 0;
    bool m_loggedIn = false;
    bool m_admitted = false;     // counted among the user connections
    size_t m_heldBytes = 0;      // as the governor has it
    size_t m_responseBytes = 0;  // the outcome in hand, until it has gone out
    bool m_shed = false;         // dropped to make room for another session: ending
    uint32_t m_tdsVersion = 0;
    // An integrated login in hand: what LOGIN7 said, and the security context it opened.
    tds::Login7 m_login;
    std::unique_ptr<auth::SecurityContext> m_security;

    tds::PacketReader m_reader;
    tds::PacketWriter m_writer;
    std::deque<tds::Message> m_queue;

    // A request is in hand from its arrival until its response is out.
    bool m_busy = false;
    bool m_executing = false;
    bool m_delaying = false;
    bool m_writing = false;
    bool m_attentionWhileExecuting = false;
    bool m_cutForAttention = false; // stop the response in hand and acknowledge the attention
    bool m_ackAfterResponse = false;
    bool m_acknowledging = false;   // the response in hand is an attention's acknowledgement
    bool m_responseEnded = false;   // the last packet of the response in hand is written or on its way
    std::unique_ptr<Response> m_response;
    std::vector<uint8_t> m_out;

    // TLS, when the PRELOGIN exchange asked for it: the handshake inside PRELOGIN packets, then
    // records on the socket, for the login only or for the whole session.
    std::unique_ptr<TlsChannel> m_tls;
    tds::Protection m_protection = tds::Protection::None;
    bool m_tlsIn = false;  // what arrives is TLS records (the whole session)
    std::unique_ptr<LoginOnlyTls> m_loginTls; // what arrives until the login is in (the login only)
    bool m_tlsOut = false; // what goes out is TLS records
    std::vector<uint8_t> m_plain;
    std::vector<uint8_t> m_sealed;
    // The response's token bytes, made in turn in one buffer and the other: the packets of a
    // write (m_headers, m_pieces, gathered in m_wire) take what the last buffer kept back, from
    // m_carryAt on, and the start of the new one, so that nothing is copied to join them.
    std::array<tds::ByteWriter, 2> m_chunks;
    size_t m_turn = 0;
    size_t m_carryAt = 0;
    std::vector<uint8_t> m_headers;
    std::vector<tds::PacketWriter::Piece> m_pieces;
    std::vector<asio::const_buffer> m_wire;
    // The calls of the RPC message in hand (their parameters' types answer their output
    // parameters), the one the engine runs, and the answers of those before it.
    std::vector<tds::RpcRequest> m_calls;
    size_t m_call = 0;
    bool m_inCall = false;        // the engine is inside executeRpc for the call in hand
    bool m_callAnswered = false;  // ... and has answered it already
    std::unique_ptr<tds::BatchResponse> m_answers;
};

} // namespace sim::net
