#pragma once

// A TLS client's end over memory, for the tests: OpenSSL reads what feed() is given and writes what
// drain() takes; the test carries the bytes, inside PRELOGIN packets, on a socket, or by hand.

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class TlsClientEnd
{
public:
    // With a CA file the server's certificate must chain to it and name "localhost".
    explicit TlsClientEnd(const std::string &caFile = {})
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(m_ctx, caFile.empty() ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
        if (!caFile.empty())
            SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
        m_ssl = SSL_new(m_ctx);
        if (!caFile.empty())
            SSL_set1_host(m_ssl, "localhost");
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_connect_state(m_ssl);
    }
    ~TlsClientEnd()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    TlsClientEnd(const TlsClientEnd &) = delete;
    TlsClientEnd &operator=(const TlsClientEnd &) = delete;

    SSL *ssl() const { return m_ssl; }
    // What the server sent, for OpenSSL to read.
    void feed(const std::vector<uint8_t> &bytes) { BIO_write(m_in, bytes.data(), int(bytes.size())); }
    // What OpenSSL wrote for the server.
    std::vector<uint8_t> drain()
    {
        std::vector<uint8_t> out;
        uint8_t buffer[16384];
        int n;
        while ((n = BIO_read(m_out, buffer, int(sizeof buffer))) > 0)
            out.insert(out.end(), buffer, buffer + n);
        return out;
    }

private:
    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;
    BIO *m_out = nullptr;
};

} // namespace simtest
