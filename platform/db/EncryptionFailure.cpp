#include "EncryptionFailure.h"

#include <algorithm>

namespace db {

uint8_t PreloginLevel(TEncryption encryption)
{
    switch (encryption) {
    case TEncryption::Off:
        return PreloginEncryption::NotSupported;
    case TEncryption::Require:
        return PreloginEncryption::On;
    case TEncryption::Request:
    case TEncryption::Default:
        break;
    }
    return PreloginEncryption::Off;
}

TLinkProtection ProtectionOf(const TEncryptionProbe &probe, TEncryption encryption)
{
    if (!probe.Answered)
        return TLinkProtection::Unknown;
    switch (probe.Offer) {
    case PreloginEncryption::NotSupported:
        return TLinkProtection::None;
    case PreloginEncryption::Off:
        // FreeTDS takes "off" from a server as "the login only", whatever it asked for itself.
        return encryption == TEncryption::Require ? TLinkProtection::Session : TLinkProtection::LoginOnly;
    case PreloginEncryption::On:
    case PreloginEncryption::Required:
        return TLinkProtection::Session;
    default:
        return TLinkProtection::Unknown;
    }
}

bool MayBeEncryptionFailure(const std::vector<TMSErrorRecord> &records)
{
    bool dropped = false;
    for (const TMSErrorRecord &r : records) {
        // The server's own message, a time-out, a refused or unknown address: not TLS's doing, and
        // a probe of a server that does not answer would only keep the user waiting longer.
        if (r.NativeError != 0 && (r.NativeError < 20000 || r.NativeError >= 20100))
            return false;
        if (r.SQLState == QLatin1String("HYT00") || r.NativeError == 20003 || r.NativeError == 20009
            || r.NativeError == 20012 || r.NativeError == 20013)
            return false;
        // FreeTDS's words for a connection that was made and then ended: failed, EOF, read or write.
        if (r.NativeError == 20002 || r.NativeError == 20017 || r.NativeError == 20004 || r.NativeError == 20006)
            dropped = true;
    }
    return dropped;
}

std::optional<TMSErrorRecord> ExplainEncryptionFailure(const TEncryptionProbe &probe, TEncryption encryption,
                                                       const QString &server)
{
    auto line = [](const QString &text) { return TMSErrorRecord{QStringLiteral("08001"), 0, text}; };
    if (!probe.Answered)
        return std::nullopt;
    if (encryption == TEncryption::Off && probe.Offer == PreloginEncryption::Required)
        return line(QStringLiteral("The server %1 requires encryption, and this connection is set not to encrypt.").arg(server));
    if (encryption == TEncryption::Require && probe.Offer == PreloginEncryption::NotSupported)
        return line(QStringLiteral("The server %1 does not support encryption, and this connection requires it.").arg(server));
    if (!probe.HandshakeError.isEmpty())
        return line(QStringLiteral("The TLS handshake with the server %1 failed: %2.").arg(server, probe.HandshakeError));
    if (!probe.CertificateProblem.isEmpty())
        return line(QStringLiteral("The certificate of the server %1 is not trusted: %2.").arg(server, probe.CertificateProblem));
    return std::nullopt;
}

} // namespace db
