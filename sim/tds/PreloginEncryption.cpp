#include "sim/tds/PreloginEncryption.h"

#include "sim/tds/Prelogin.h"

namespace sim::tds {

namespace {

constexpr uint8_t LevelBits = 0x03;
constexpr uint8_t ReservedExtBit = 0x20; // ENCRYPT_EXT

} // namespace

EncryptionDecision negotiateEncryption(EncryptionSetting setting, std::optional<uint8_t> clientValue)
{
    EncryptionDecision d;
    const uint8_t value = clientValue.value_or(Encryption::Off);
    if ((value & ~(LevelBits | ReservedExtBit)) != 0) {
        d.unreadable = true;
        return d;
    }
    const uint8_t requested = uint8_t(value & LevelBits);
    const bool clientCannot = requested == Encryption::NotSup;
    const bool clientWants = requested == Encryption::On || requested == Encryption::Req;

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
