#include "sim/tds/Prelogin.h"
#include "sim/tds/PreloginEncryption.h"

#include <gtest/gtest.h>

using namespace sim::tds;

TEST(PreloginEncryption, TheNegotiationTableOfTheProtocol)
{
    using S = EncryptionSetting;
    using P = Protection;
    const std::optional<uint8_t> absent;
    struct Case
    {
        S setting;
        std::optional<uint8_t> client;
        uint8_t answer;
        P protection;
        bool refuse;
    };
    const Case cases[] = {
        // No certificate: the old answer, whatever is asked; a client that requires encryption is refused.
        {S::NotSupported, Encryption::Off, Encryption::NotSup, P::None, false},
        {S::NotSupported, Encryption::On, Encryption::NotSup, P::None, false},
        {S::NotSupported, Encryption::NotSup, Encryption::NotSup, P::None, false},
        {S::NotSupported, Encryption::Req, Encryption::NotSup, P::None, true},
        {S::NotSupported, absent, Encryption::NotSup, P::None, false},
        // SQL Server's default: the login always inside TLS, the session when the client asks.
        {S::Off, Encryption::Off, Encryption::Off, P::LoginOnly, false},
        {S::Off, absent, Encryption::Off, P::LoginOnly, false},
        {S::Off, Encryption::On, Encryption::On, P::Session, false},
        {S::Off, Encryption::Req, Encryption::On, P::Session, false},
        {S::Off, Encryption::NotSup, Encryption::NotSup, P::None, false},
        // On: the whole session for every client that can.
        {S::On, Encryption::Off, Encryption::On, P::Session, false},
        {S::On, Encryption::On, Encryption::On, P::Session, false},
        {S::On, Encryption::Req, Encryption::On, P::Session, false},
        {S::On, Encryption::NotSup, Encryption::NotSup, P::None, false},
        // Force Encryption: a client that cannot is told so and refused.
        {S::Required, Encryption::Off, Encryption::Req, P::Session, false},
        {S::Required, Encryption::On, Encryption::Req, P::Session, false},
        {S::Required, Encryption::Req, Encryption::Req, P::Session, false},
        {S::Required, Encryption::NotSup, Encryption::Req, P::None, true},
        // ENCRYPT_EXT (0x20) is a reserved bit that SQL Server ignores: the level beside it counts.
        {S::Off, uint8_t(0x20), Encryption::Off, P::LoginOnly, false},
        {S::Off, uint8_t(0x20 | Encryption::On), Encryption::On, P::Session, false},
        {S::On, uint8_t(0x20 | Encryption::NotSup), Encryption::NotSup, P::None, false},
        {S::Required, uint8_t(0x20 | Encryption::Req), Encryption::Req, P::Session, false},
    };
    for (const Case &c : cases) {
        const EncryptionDecision d = negotiateEncryption(c.setting, c.client);
        const std::string what = "setting " + std::to_string(int(c.setting)) + ", client "
                                 + (c.client ? std::to_string(*c.client) : std::string("absent"));
        EXPECT_EQ(d.answer, c.answer) << what;
        EXPECT_EQ(d.protection, c.protection) << what;
        EXPECT_EQ(d.refuse, c.refuse) << what;
        EXPECT_FALSE(d.unreadable) << what;
    }
}

TEST(PreloginEncryption, ValuesTheProtocolDoesNotDefineAndClientCertificatesAreUnreadable)
{
    // Undefined bits (0x04, 0x08, 0x10, 0x40), and ENCRYPT_CLIENT_CERT (0x80) with any level:
    // certificate logins are not taken by either generation simulated here.
    for (const uint8_t value : {0x04, 0x08, 0x10, 0x40, 0x24, 0x80, 0x81, 0x82, 0x83, 0xA1, 0xFF}) {
        for (const EncryptionSetting setting : {EncryptionSetting::NotSupported, EncryptionSetting::Off,
                                                EncryptionSetting::On, EncryptionSetting::Required}) {
            const EncryptionDecision d = negotiateEncryption(setting, value);
            EXPECT_TRUE(d.unreadable) << "setting " << int(setting) << ", client " << int(value);
            EXPECT_EQ(d.protection, Protection::None) << int(value);
        }
    }
}
