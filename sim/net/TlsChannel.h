#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace sim::net {

// A certificate or key that cannot be used, a handshake that failed, a record that does not decrypt.
class TlsError : public std::runtime_error
{
public:
    explicit TlsError(const std::string &what) : std::runtime_error(what) {}
};

// The server's certificate and key, loaded once and shared by every session. TLS 1.2 only, as SQL
// Server offers it inside TDS 7.x; no session tickets, so nothing follows the handshake that a
// client would have to read from inside a PRELOGIN packet; no renegotiation: a client that asks
// for a new handshake is told no with the alert TLS defines for it.
class TlsContext
{
public:
    // Throws TlsError naming the file and OpenSSL's reason.
    TlsContext(const std::string &certificateFile, const std::string &keyFile);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    SSL_CTX *get() const { return m_ctx; }

private:
    SSL_CTX *m_ctx = nullptr;
};

// The server side of one TLS connection, over memory: the session moves the bytes, so that the
// handshake can travel inside TDS PRELOGIN packets and the records after it on the bare socket.
// No call blocks; every failure throws TlsError and leaves the channel useless.
class TlsChannel
{
public:
    explicit TlsChannel(const TlsContext &context);
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    // Handshake bytes from the client; what the server answers is appended to reply. True once
    // the handshake is complete (reply then holds the server's last flight).
    bool handshake(const uint8_t *data, size_t size, std::vector<uint8_t> &reply);
    bool established() const { return m_established; }

    // Records from the client; their clear text is appended to plain. A partial record waits for
    // the rest. Returns false once the client has closed TLS (close_notify).
    bool decrypt(const uint8_t *data, size_t size, std::vector<uint8_t> &plain);
    // What the server has to send of its own accord after decrypt: the no_renegotiation alert
    // (RFC 5246 7.2.2) that answers a client's request for a new handshake. Appended to records;
    // false when there is nothing.
    bool takeOutput(std::vector<uint8_t> &records);
    // Clear text to records, appended to records.
    void encrypt(const uint8_t *data, size_t size, std::vector<uint8_t> &records);

    // What the channel holds in memory, as the caps count it: OpenSSL's state (measured with
    // OpenSSL 3.0 through the server's resident memory: about 55 KB while the handshake waits for
    // the client's second flight, 26 KB once it is done) and the bytes waiting in either direction.
    size_t heldBytes() const;

    // The protocol and cipher agreed, for the log.
    std::string description() const;

private:
    void drainOutput(std::vector<uint8_t> &out);
    [[noreturn]] void fail(const std::string &what, int result);

    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // what the client sent, for OpenSSL to read
    BIO *m_out = nullptr; // what OpenSSL wrote, for the session to send
    bool m_established = false;
    size_t m_handshakeBytes = 0;
};

} // namespace sim::net
