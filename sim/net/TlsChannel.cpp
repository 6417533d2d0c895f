#include "sim/net/TlsChannel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace sim::net {

namespace {

// A client hello with every extension is a few kilobytes; more than this before the handshake
// ends is not a handshake.
constexpr size_t MaxHandshakeBytes = 64 * 1024;
// See heldBytes().
constexpr size_t HandshakeStateBytes = 56 * 1024;
constexpr size_t SessionStateBytes = 26 * 1024;

std::string lastError()
{
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("no reason given") : text;
}

} // namespace

TlsContext::TlsContext(const std::string &certificateFile, const std::string &keyFile)
{
    ERR_clear_error();
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx)
        throw TlsError("cannot make a TLS context: " + lastError());
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(m_ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(m_ctx, certificateFile.c_str()) != 1) {
        const std::string why = lastError();
        SSL_CTX_free(m_ctx);
        throw TlsError("--tls-cert " + certificateFile + ": " + why);
    }
    if (SSL_CTX_use_PrivateKey_file(m_ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_ctx) != 1) {
        const std::string why = lastError();
        SSL_CTX_free(m_ctx);
        throw TlsError("--tls-key " + keyFile + ": " + why);
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

TlsChannel::TlsChannel(const TlsContext &context)
{
    m_ssl = SSL_new(context.get());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        SSL_free(m_ssl);
        BIO_free(m_in);
        BIO_free(m_out);
        throw TlsError("cannot make a TLS session: " + lastError());
    }
    // An empty memory BIO means "later", not the end of the stream.
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out); // the session owns both from here
    SSL_set_accept_state(m_ssl);
}

TlsChannel::~TlsChannel()
{
    SSL_free(m_ssl);
}

void TlsChannel::fail(const std::string &what, int result)
{
    const int code = SSL_get_error(m_ssl, result);
    std::string why = lastError();
    if (code == SSL_ERROR_SYSCALL && why == "no reason given")
        why = "the stream ended";
    throw TlsError(what + ": " + why);
}

void TlsChannel::drainOutput(std::vector<uint8_t> &out)
{
    char buffer[16384];
    for (;;) {
        const int n = BIO_read(m_out, buffer, int(sizeof buffer));
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
}

bool TlsChannel::handshake(const uint8_t *data, size_t size, std::vector<uint8_t> &reply)
{
    if (m_established)
        throw TlsError("handshake data after the handshake");
    m_handshakeBytes += size;
    if (m_handshakeBytes > MaxHandshakeBytes)
        throw TlsError("the handshake does not end");
    ERR_clear_error();
    if (size > 0 && BIO_write(m_in, data, int(size)) != int(size))
        throw TlsError("cannot buffer the handshake");
    const int result = SSL_do_handshake(m_ssl);
    // Whatever OpenSSL wrote goes to the client, an alert on failure included.
    drainOutput(reply);
    if (result == 1) {
        m_established = true;
        return true;
    }
    const int code = SSL_get_error(m_ssl, result);
    if (code == SSL_ERROR_WANT_READ)
        return false;
    fail("TLS handshake failed", result);
}

bool TlsChannel::decrypt(const uint8_t *data, size_t size, std::vector<uint8_t> &plain)
{
    ERR_clear_error();
    if (size > 0 && BIO_write(m_in, data, int(size)) != int(size))
        throw TlsError("cannot buffer a TLS record");
    char buffer[16384];
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, int(sizeof buffer));
        if (n > 0) {
            plain.insert(plain.end(), buffer, buffer + n);
            continue;
        }
        const int code = SSL_get_error(m_ssl, n);
        if (code == SSL_ERROR_WANT_READ)
            return true;
        if (code == SSL_ERROR_ZERO_RETURN)
            return false;
        fail("bad TLS record", n);
    }
}

bool TlsChannel::takeOutput(std::vector<uint8_t> &records)
{
    const size_t before = records.size();
    drainOutput(records);
    return records.size() > before;
}

void TlsChannel::encrypt(const uint8_t *data, size_t size, std::vector<uint8_t> &records)
{
    ERR_clear_error();
    size_t done = 0;
    while (done < size) {
        const int chunk = int(std::min<size_t>(size - done, 16384));
        const int n = SSL_write(m_ssl, data + done, chunk);
        if (n <= 0)
            fail("cannot encrypt", n);
        done += size_t(n);
        drainOutput(records);
    }
}

size_t TlsChannel::heldBytes() const
{
    return (m_established ? SessionStateBytes : HandshakeStateBytes) + BIO_ctrl_pending(m_in)
        + BIO_ctrl_pending(m_out);
}

std::string TlsChannel::description() const
{
    return std::string(SSL_get_version(m_ssl)) + " " + SSL_get_cipher_name(m_ssl);
}

} // namespace sim::net
