// TLS through the real stack: the data module over FreeTDS's ODBC driver against a simulator that
// requires encryption, with a relay of the test's own in between that keeps what the program sent.

#include "ConnectionFixture.h"

#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "tests/support/CapturingProxy.h"
#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

std::vector<uint8_t> utf16(const QString &text)
{
    std::vector<uint8_t> bytes;
    for (QChar c : text) {
        bytes.push_back(uint8_t(c.unicode()));
        bytes.push_back(uint8_t(c.unicode() >> 8));
    }
    return bytes;
}

bool holds(const std::vector<uint8_t> &haystack, const QString &text)
{
    const auto needle = utf16(text);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

const testsupport::TestCertificates &certificates()
{
    return testsupport::TestCertificates::get();
}

class EncryptionTest : public ConnectionTest
{
protected:
    void TearDown() override
    {
        proxy.reset();
        ConnectionTest::TearDown();
        qunsetenv("TARNWICK_ENCRYPT");
        qunsetenv("TARNWICK_CA_FILE");
    }

    // A simulator with the certificate (empty: without TLS) and setting given, the relay in front
    // of it, and the data module with TARNWICK_ENCRYPT and TARNWICK_CA_FILE as given.
    void startTls(const QString &certificate, const QString &simEncryption, const QString &encrypt, const QString &caFile)
    {
        ASSERT_TRUE(certificates().ok());
        QStringList args{QStringLiteral("--login"), QStringLiteral("sa:secret")};
        if (!certificate.isEmpty()) {
            args << QStringLiteral("--tls-cert") << QString::fromStdString(certificates().file(certificate.toStdString() + ".pem"))
                 << QStringLiteral("--tls-key") << QString::fromStdString(certificates().file(certificate.toStdString() + ".key"))
                 << QStringLiteral("--encryption") << simEncryption;
        }
        sim = std::make_unique<testsupport::SimServer>(args);
        ASSERT_TRUE(sim->isRunning()) << sim->errors().toStdString();
        proxy = std::make_unique<testsupport::CapturingProxy>(sim->port());
        ASSERT_NE(proxy->port(), 0);
        if (!encrypt.isEmpty())
            qputenv("TARNWICK_ENCRYPT", encrypt.toUtf8());
        if (!caFile.isEmpty())
            qputenv("TARNWICK_CA_FILE", caFile.toUtf8());
        server = QStringLiteral("127.0.0.1,%1").arg(proxy->port());
        startModule(server, QStringLiteral("sa"), QString());
    }

    QString ca() const { return QString::fromStdString(certificates().file("ca.pem")); }

    // One attempt in the login dialog, then Cancel: the error of the attempt, if any.
    void attemptOnce()
    {
        inDialog([](db::TMSConnectForm *form) {
            form->PasswordEdit()->setText(QStringLiteral("secret"));
            QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
            if (form->isVisible())
                form->reject();
        });
        connectAsButton();
    }

    std::unique_ptr<testsupport::CapturingProxy> proxy;
    QString server;
};

} // namespace

TEST_F(EncryptionTest, LoginAndSessionEncryptedAgainstAServerThatRequiresIt)
{
    startTls(QStringLiteral("server"), QStringLiteral("required"), QStringLiteral("require"), ca());
    loginWith(QStringLiteral("secret"));
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    ASSERT_TRUE(dm->Connected);
    EXPECT_TRUE(dm->ProcessQuery->Active());
    EXPECT_GT(dm->ProcessQuery->RecordCount(), 0);
    QVariant version;
    dm->ExecScalar(QStringLiteral("select @@version"), version);
    EXPECT_TRUE(version.toString().startsWith(QStringLiteral("Microsoft SQL Server")));
    dm->RequeryQuery(dm->ProcessQuery);

    EXPECT_EQ(dm->MainConnection->LinkProtection(), db::TLinkProtection::Session);
    EXPECT_TRUE(dm->EncryptionText().startsWith(QStringLiteral("Encrypted (TLS): the login and every statement")))
        << dm->EncryptionText().toStdString();
    EXPECT_TRUE(dm->EncryptionText().contains(ca()));
    // The history texts are those of any connection.
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u) << historyDump().toStdString();
    EXPECT_EQ(entries[0].text, QStringLiteral("Connected to %1. User sa.").arg(server));

    // Nothing of the login or the statements went over the wire in clear.
    const auto sent = proxy->clientBytes();
    EXPECT_GT(sent.size(), 1000u);
    EXPECT_FALSE(holds(sent, QStringLiteral("sysprocesses")));
    EXPECT_FALSE(holds(sent, QStringLiteral("@@version")));
    EXPECT_FALSE(holds(sent, QStringLiteral("Tarnwick"))); // the application name of the login
    dm->Disconnect();
    EXPECT_TRUE(dm->EncryptionText().isEmpty());
}

TEST_F(EncryptionTest, WithoutTlsTheSameBytesGoInClearAndTheStatusSaysSo)
{
    // The relay sees what the wire carries: here the statement and the login.
    startTls(QString(), QString(), QString(), QString());
    loginWith(QStringLiteral("secret"));
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    dm->RequeryQuery(dm->ProcessQuery);
    const auto sent = proxy->clientBytes();
    EXPECT_TRUE(holds(sent, QStringLiteral("sysprocesses")));
    EXPECT_TRUE(holds(sent, QStringLiteral("Tarnwick")));
    EXPECT_EQ(dm->MainConnection->LinkProtection(), db::TLinkProtection::None);
    EXPECT_TRUE(dm->EncryptionText().startsWith(QStringLiteral("Not encrypted"))) << dm->EncryptionText().toStdString();
}

TEST_F(EncryptionTest, TheDefaultEncryptsTheLoginOrTheSessionAsTheServerOffers)
{
    struct Case
    {
        const char *simEncryption;
        db::TLinkProtection protection;
        bool statementInClear;
    };
    for (const Case c : {Case{"off", db::TLinkProtection::LoginOnly, true}, Case{"on", db::TLinkProtection::Session, false}}) {
        TearDown();
        SetUp();
        startTls(QStringLiteral("server"), QLatin1String(c.simEncryption), QString(), QString());
        loginWith(QStringLiteral("secret"));
        ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
        dm->RequeryQuery(dm->ProcessQuery);
        EXPECT_EQ(dm->MainConnection->LinkProtection(), c.protection) << c.simEncryption;
        const auto sent = proxy->clientBytes();
        EXPECT_FALSE(holds(sent, QStringLiteral("Tarnwick"))) << c.simEncryption; // the login: always inside TLS
        EXPECT_EQ(holds(sent, QStringLiteral("sysprocesses")), c.statementInClear) << c.simEncryption;
        EXPECT_TRUE(dm->EncryptionText().contains(QStringLiteral("not checked"))) << dm->EncryptionText().toStdString();
    }
}

TEST_F(EncryptionTest, RefusalsSayWhyInOneMessageAndOneEntry)
{
    struct Case
    {
        const char *name;
        const char *certificate; // "": a simulator without TLS
        const char *simEncryption;
        const char *encrypt;
        bool withCa;
        QString reason; // %1: the server as named
    };
    const Case cases[] = {
        {"off against required", "server", "required", "off", false,
         QStringLiteral("The server %1 requires encryption, and this connection is set not to encrypt.")},
        {"require against a server without TLS", "", "", "require", true,
         QStringLiteral("The server %1 does not support encryption, and this connection requires it.")},
        {"a certificate for another name", "other", "required", "require", true,
         QStringLiteral("The certificate of the server %1 is not trusted: it is issued to other.invalid, not to "
                        "127.0.0.1 (issuer: CN=Tarnwick Test CA).")},
        {"a self-signed certificate", "self", "required", "require", true,
         QStringLiteral("The certificate of the server %1 is not trusted: self-signed certificate (issued to "
                        "localhost, 127.0.0.1; issuer: CN=localhost).")},
        {"an expired certificate", "expired", "required", "require", true,
         QStringLiteral("The certificate of the server %1 is not trusted: certificate has expired, valid until Jan  2 "
                        "00:00:00 2020 GMT (issued to localhost, 127.0.0.1; issuer: CN=Tarnwick Test CA).")},
        {"a CA file that holds no certificate", "server", "required", "require", false,
         QStringLiteral("The certificate of the server %1 is not trusted: the CA file %2 holds no certificate that can "
                        "be read.")},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        // A file that can be read and holds no certificate, for the case that names one.
        const QString noCertificate = QStringLiteral(TARNWICK_TEST_CERTIFICATES);
        const bool withoutCertificate = QLatin1String(c.name) == QLatin1String("a CA file that holds no certificate");
        startTls(QLatin1String(c.certificate), QLatin1String(c.simEncryption), QLatin1String(c.encrypt),
                 withoutCertificate ? noCertificate : c.withCa ? ca() : QString());
        attemptOnce();
        EXPECT_FALSE(dm->Connected) << c.name;
        const auto entries = history();
        ASSERT_EQ(entries.size(), 1u) << c.name << "\n" << historyDump().toStdString();
        EXPECT_EQ(entries[0].type, 3);
        // The cause alone: no line of the driver's after it that says something else.
        const QString reason = withoutCertificate ? c.reason.arg(server, noCertificate) : c.reason.arg(server);
        EXPECT_EQ(entries[0].text, reason) << c.name;
        ASSERT_EQ(errors->shown.size(), 1) << c.name;
        EXPECT_EQ(errors->shown[0], entries[0].text);
    }
}

TEST_F(EncryptionTest, ACaFileThatCannotBePassedOnIsRefusedBeforeAnyConnection)
{
    const QString dir = QString::fromStdString(certificates().dir());
    const std::pair<QString, QString> cases[] = {
        {dir, QStringLiteral("is not a regular file")},
        {dir + QStringLiteral("/missing.pem"), QStringLiteral("does not exist")},
        {dir + QStringLiteral("/ca.pem;Encryption=off"), QStringLiteral("holds characters that cannot be passed")},
        {dir + QStringLiteral("/ca.pem\n\tencryption = off"), QStringLiteral("holds characters that cannot be passed")},
        {dir + QStringLiteral("/ca.pem} "), QStringLiteral("holds characters that cannot be passed")},
    };
    for (const auto &[path, why] : cases) {
        TearDown();
        SetUp();
        startTls(QStringLiteral("server"), QStringLiteral("required"), QStringLiteral("require"), path);
        attemptOnce();
        EXPECT_FALSE(dm->Connected);
        const auto entries = history();
        ASSERT_EQ(entries.size(), 1u) << historyDump().toStdString();
        EXPECT_TRUE(entries[0].text.contains(why)) << entries[0].text.toStdString();
        EXPECT_EQ(proxy->connections(), 0) << "nothing goes to the server";
    }
}
