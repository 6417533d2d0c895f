#include "sim/tds/PreloginEncryption.h"

#include "sim/tds/Prelogin.h"

namespace sim::tds {

EncryptionDecision negotiateEncryption(EncryptionSetting setting, std::optional<uint8_t> clientValue)
{
    const uint8_t requested = clientValue ? uint8_t(*clientValue & 0x7F) : Encryption::Off;
    const bool clientCannot = requested == Encryption::NotSup;
    const bool clientWants = requested == Encryption::On || requested == Encryption::Req;

    EncryptionDecision d;
    switch (setting) {
    case EncryptionSetting::NotSupported:
        d.answer = Encryption::NotSup;
        // A client that will not go on in clear text ends the connection on this answer anyway;
        // one that requires encryption is told so and the connection closes.
        d.refuse = requested == Encryption::Req;
        break;
    case EncryptionSetting::Off:
        if (clientWants) {
            d.answer = Encryption::On;
            d.protection = Protection::Session;
        } else if (clientCannot) {
            // Any other answer would tell such a client that the login is to go inside TLS.
            d.answer = Encryption::NotSup;
        } else {
            d.answer = Encryption::Off;
            d.protection = Protection::LoginOnly;
        }
        break;
    case EncryptionSetting::On:
        if (clientCannot) {
            d.answer = Encryption::NotSup;
        } else {
            d.answer = Encryption::On;
            d.protection = Protection::Session;
        }
        break;
    case EncryptionSetting::Required:
        d.answer = Encryption::Req;
        if (clientCannot)
            d.refuse = true;
        else
            d.protection = Protection::Session;
        break;
    }
    return d;
}

} // namespace sim::tds
