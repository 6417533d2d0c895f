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
        // ENCRYPT_CLIENT_CERT beside a level: the level counts.
        {S::Required, uint8_t(0x80 | Encryption::On), Encryption::Req, P::Session, false},
        {S::Off, uint8_t(0x80 | Encryption::Off), Encryption::Off, P::LoginOnly, false},
    };
    for (const Case &c : cases) {
        const EncryptionDecision d = negotiateEncryption(c.setting, c.client);
        const std::string what = "setting " + std::to_string(int(c.setting)) + ", client "
                                 + (c.client ? std::to_string(*c.client) : std::string("absent"));
        EXPECT_EQ(d.answer, c.answer) << what;
        EXPECT_EQ(d.protection, c.protection) << what;
        EXPECT_EQ(d.refuse, c.refuse) << what;
    }
}
