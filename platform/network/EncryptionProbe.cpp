#include "EncryptionProbe.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <vector>

namespace db {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPrelogin = 0x12;
constexpr size_t kHeader = 8;
// More than a handshake's flight or a PRELOGIN answer ever needs.
constexpr size_t kMaxMessage = 256 * 1024;

// A PRELOGIN with VERSION and ENCRYPTION, the table first (token, big-endian offset and length).
Bytes preloginPayload(uint8_t level)
{
    return {
        0x00, 0x00, 0x0B, 0x00, 0x06, // VERSION at 11, 6 bytes
        0x01, 0x00, 0x11, 0x00, 0x01, // ENCRYPTION at 17, 1 byte
        0xFF,                         // end of the table
        0x07, 0x00, 0x00, 0x00, 0x00, 0x00, // client version 7.0.0.0
        level,
    };
}

Bytes packets(const Bytes &payload)
{
    Bytes out;
    const size_t maxData = 4096 - kHeader;
    size_t at = 0;
    uint8_t id = 1;
    do {
        const size_t n = std::min(maxData, payload.size() - at);
        const bool last = at + n == payload.size();
        const size_t length = n + kHeader;
        const uint8_t header[kHeader] = {kPrelogin, uint8_t(last ? 1 : 0), uint8_t(length >> 8), uint8_t(length), 0, 0, id++, 0};
        out.insert(out.end(), header, header + kHeader);
        out.insert(out.end(), payload.begin() + long(at), payload.begin() + long(at + n));
        at += n;
    } while (at < payload.size());
    return out;
}

class Link
{
public:
    Link(const QString &host, int port, int timeoutMs) : m_deadline(timeoutMs)
    {
        m_socket.connectToHost(host, quint16(port));
        m_ok = m_socket.waitForConnected(remaining());
    }
    bool ok() const { return m_ok; }

    bool send(const Bytes &payload)
    {
        const Bytes wire = packets(payload);
        if (m_socket.write(reinterpret_cast<const char *>(wire.data()), qint64(wire.size())) != qint64(wire.size()))
            return false;
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(remaining()))
                return false;
        }
        return true;
    }

    // The payload of the next whole message.
    std::optional<Bytes> receive()
    {
        Bytes payload;
        for (;;) {
            Bytes header;
            if (!take(kHeader, header))
                return std::nullopt;
            const size_t length = size_t(header[2]) << 8 | header[3];
            if (length < kHeader)
                return std::nullopt;
            Bytes body;
            if (!take(length - kHeader, body))
                return std::nullopt;
            payload.insert(payload.end(), body.begin(), body.end());
            if (payload.size() > kMaxMessage)
                return std::nullopt;
            if (header[1] & 0x01)
                return payload;
        }
    }

private:
    int remaining() const { return int(std::max<qint64>(1, m_deadline.remainingTime())); }

    bool take(size_t n, Bytes &out)
    {
        while (size_t(m_buffer.size()) < n) {
            if (m_deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(remaining()))
                return false;
            m_buffer += m_socket.readAll();
        }
        out.assign(m_buffer.constData(), m_buffer.constData() + n);
        m_buffer.remove(0, qsizetype(n));
        return true;
    }

    QTcpSocket m_socket;
    QDeadlineTimer m_deadline;
    QByteArray m_buffer;
    bool m_ok = false;
};

std::optional<uint8_t> encryptionOf(const Bytes &answer)
{
    for (size_t at = 0; at + 5 <= answer.size() && answer[at] != 0xFF; at += 5) {
        const size_t offset = size_t(answer[at + 1]) << 8 | answer[at + 2];
        const size_t length = size_t(answer[at + 3]) << 8 | answer[at + 4];
        if (answer[at] == 0x01 && length >= 1 && offset < answer.size())
            return answer[offset];
    }
    return std::nullopt;
}

QString openSslErrors()
{
    QString text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromUtf8(buffer);
    }
    return text.isEmpty() ? QStringLiteral("the server ended the handshake") : text;
}

QString nameText(const X509_NAME *name)
{
    if (!name)
        return QString();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, int(n));
}

// The names a certificate is for: its DNS and IP subject alternative names, else its common name.
QString certificateNames(X509 *certificate)
{
    QStringList names;
    auto *alternatives = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(alternatives, i);
        if (g->type == GEN_DNS) {
            names << QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(g->d.dNSName)),
                                       ASN1_STRING_length(g->d.dNSName));
        } else if (g->type == GEN_IPADD) {
            const int n = ASN1_STRING_length(g->d.iPAddress);
            const auto *p = ASN1_STRING_get0_data(g->d.iPAddress);
            if (n == 4)
                names << QHostAddress(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]).toString();
            else if (n == 16)
                names << QHostAddress(p).toString();
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (names.isEmpty())
        names << nameText(X509_get_subject_name(certificate));
    return names.join(QStringLiteral(", "));
}

QString certificateProblem(long result, X509 *certificate, const QString &host)
{
    const QString issuer = nameText(X509_get_issuer_name(certificate));
    const QString names = certificateNames(certificate);
    if (result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return QStringLiteral("it is issued to %1, not to %2 (issuer: %3)").arg(names, host, issuer);
    QString reason = QString::fromUtf8(X509_verify_cert_error_string(result));
    if (result == X509_V_ERR_CERT_HAS_EXPIRED || result == X509_V_ERR_CERT_NOT_YET_VALID) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        ASN1_TIME_print(bio.get(), result == X509_V_ERR_CERT_HAS_EXPIRED ? X509_get0_notAfter(certificate)
                                                                          : X509_get0_notBefore(certificate));
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        reason += (result == X509_V_ERR_CERT_HAS_EXPIRED ? QStringLiteral(", valid until ") : QStringLiteral(", valid from "))
                  + QString::fromUtf8(data, int(n));
    }
    return QStringLiteral("%1 (issued to %2; issuer: %3)").arg(reason, names, issuer);
}

void handshake(Link &link, const QString &host, const QString &caFile, TEncryptionProbe &probe)
{
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) {
        probe.HandshakeError = openSslErrors();
        return;
    }
    // The handshake goes on whatever the certificate: the verdict is read afterwards, with its reason.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    if (!caFile.isEmpty() && SSL_CTX_load_verify_locations(ctx.get(), QFile::encodeName(caFile).constData(), nullptr) != 1) {
        probe.CertificateProblem = QStringLiteral("the CA file %1 holds no certificate that can be read").arg(caFile);
        ERR_clear_error();
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl.get(), in, out);
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl.get());
    const QByteArray hostBytes = host.toUtf8();
    if (QHostAddress(host).isNull())
        X509_VERIFY_PARAM_set1_host(param, hostBytes.constData(), size_t(hostBytes.size()));
    else
        X509_VERIFY_PARAM_set1_ip_asc(param, hostBytes.constData());
    if (QHostAddress(host).isNull())
        SSL_set_tlsext_host_name(ssl.get(), hostBytes.constData());
    SSL_set_connect_state(ssl.get());

    for (int round = 0; round < 16; ++round) {
        const int r = SSL_do_handshake(ssl.get());
        Bytes flight;
        char buffer[16384];
        int n;
        while ((n = BIO_read(out, buffer, int(sizeof buffer))) > 0)
            flight.insert(flight.end(), buffer, buffer + n);
        if (!flight.empty() && !link.send(flight)) {
            probe.HandshakeError = QStringLiteral("the server closed the connection");
            return;
        }
        if (r == 1) {
            probe.Handshaken = true;
            probe.Protocol = QString::fromUtf8(SSL_get_version(ssl.get())) + QLatin1Char(' ')
                             + QString::fromUtf8(SSL_get_cipher_name(ssl.get()));
            if (!caFile.isEmpty() && probe.CertificateProblem.isEmpty()) {
                const long verdict = SSL_get_verify_result(ssl.get());
                X509 *certificate = SSL_get1_peer_certificate(ssl.get());
                if (verdict != X509_V_OK && certificate)
                    probe.CertificateProblem = certificateProblem(verdict, certificate, host);
                X509_free(certificate);
            }
            return;
        }
        if (SSL_get_error(ssl.get(), r) != SSL_ERROR_WANT_READ) {
            probe.HandshakeError = openSslErrors();
            return;
        }
        const auto answer = link.receive();
        if (!answer) {
            probe.HandshakeError = QStringLiteral("the server closed the connection or stopped answering");
            return;
        }
        BIO_write(in, answer->data(), int(answer->size()));
    }
    probe.HandshakeError = QStringLiteral("the handshake does not end");
}

} // namespace

TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool withHandshake,
                                 const QString &caFile, int timeoutMs)
{
    TEncryptionProbe probe;
    Link link(host, port, timeoutMs);
    if (!link.ok() || !link.send(preloginPayload(clientLevel)))
        return probe;
    const auto answer = link.receive();
    if (!answer)
        return probe;
    const auto offer = encryptionOf(*answer);
    if (!offer)
        return probe;
    probe.Answered = true;
    probe.Offer = *offer;
    if (withHandshake && probe.Offer != PreloginEncryption::NotSupported)
        handshake(link, host, caFile, probe);
    return probe;
}

} // namespace db
