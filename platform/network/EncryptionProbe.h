#pragma once

#include <QString>

#include <cstdint>

namespace db {

// What a server says about TLS when asked the way the driver asks, found out on a connection of
// its own that sends no login: the PRELOGIN exchange and, when asked for, the TLS handshake with
// the certificate checked. The driver itself gives no reason when a handshake or a certificate
// fails; this is where the reason comes from. It protects nothing by itself: the driver's own
// connection checks the certificate.
struct TEncryptionProbe
{
    bool Answered = false;  // a PRELOGIN answer came
    uint8_t Offer = 0xFF;   // its ENCRYPTION byte (0 off, 1 on, 2 not supported, 3 required)
    bool Handshaken = false;
    QString Protocol;       // "TLSv1.2 ECDHE-..." once handshaken
    QString HandshakeError; // why the handshake failed
    QString CertificateProblem; // why the certificate is not trusted: the reason, its names, its issuer
};

namespace PreloginEncryption {
constexpr uint8_t Off = 0x00;
constexpr uint8_t On = 0x01;
constexpr uint8_t NotSupported = 0x02;
constexpr uint8_t Required = 0x03;
}

// clientLevel is the ENCRYPTION byte to send. With handshake, and a server that offers TLS, the
// handshake follows; with caFile the certificate must chain to it and name host. Every wait ends
// within timeoutMs in all. In the network module (NetworkServices.h), which the program calls.
TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool handshake,
                                 const QString &caFile, int timeoutMs);

} // namespace db
