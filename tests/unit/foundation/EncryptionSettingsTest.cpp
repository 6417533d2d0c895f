#include "data/EncryptionSettings.h"

#include <gtest/gtest.h>

TEST(EncryptionSettings, LevelsAndTheCaFileFromOutside)
{
    struct Case
    {
        const char *value; // nullptr: unset
        db::TEncryption expected;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, db::TEncryption::Default, false},
        {"", db::TEncryption::Default, false},
        {"off", db::TEncryption::Off, false},
        {"Request", db::TEncryption::Request, false},
        {" REQUIRE ", db::TEncryption::Require, false},
        // A value that is none of them: the strict reading, and a word about it.
        {"yes", db::TEncryption::Require, true},
        {"strict", db::TEncryption::Require, true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        if (c.value)
            env.insert(QStringLiteral("TARNWICK_ENCRYPT"), QLatin1String(c.value));
        const TEncryptionSettings s = ReadEncryptionSettings(env);
        EXPECT_EQ(s.Encryption, c.expected) << (c.value ? c.value : "unset");
        EXPECT_EQ(s.Problems.size(), c.problem ? 1 : 0) << (c.value ? c.value : "unset");
        if (c.problem) {
            EXPECT_TRUE(s.Problems[0].startsWith(QStringLiteral("TARNWICK_ENCRYPT:")));
        }
        EXPECT_TRUE(s.CaFile.isEmpty());
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARNWICK_CA_FILE"), QStringLiteral("/etc/ssl/certs/corporate.pem"));
    EXPECT_EQ(ReadEncryptionSettings(env).CaFile, QStringLiteral("/etc/ssl/certs/corporate.pem"));
}
