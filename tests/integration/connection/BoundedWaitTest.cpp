// Servers in trouble, as a DBA meets them: one that accepts and never answers, one that speaks no
// TDS 7.x, the oldest generation, statements that the server cancels. Every attempt ends within its
// bound, says what happened, and never falls back to a protocol that sends the password in clear.
#include "ConnectionFixture.h"

#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"
#include "tests/support/HostileListener.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

const QByteArray kPassword = "Hostile-Pw-42";

// The environment of a machine set up to make FreeTDS use an older protocol: TDSVER, and a
// freetds.conf whose global section asks for 5.0. What was there before comes back afterwards.
class OlderProtocolEnvironment
{
public:
    OlderProtocolEnvironment()
    {
        m_conf = m_dir.filePath("freetds.conf");
        QFile conf(m_conf);
        conf.open(QIODevice::WriteOnly);
        conf.write("[global]\n\ttds version = 5.0\n");
        conf.close();
        m_dump = m_dir.filePath("tdsdump.log");
        qputenv("FREETDSCONF", QFile::encodeName(m_conf));
        qputenv("TDSVER", "5.0");
        qputenv("TDSDUMP", QFile::encodeName(m_dump));
    }
    ~OlderProtocolEnvironment()
    {
        for (const char *name : {"FREETDSCONF", "TDSVER", "TDSDUMP"})
            qunsetenv(name);
    }
    QByteArray dump() const
    {
        QFile f(m_dump);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_conf, m_dump;
};

class BoundedWaitTest : public ConnectionTest
{
protected:
    void TearDown() override
    {
        ConnectionTest::TearDown();
        qunsetenv("TARNWICK_LOGIN_TIMEOUT");
        qunsetenv("TARNWICK_QUERY_TIMEOUT");
        qunsetenv("TARNWICK_CANCEL_TIMEOUT");
    }

    // One attempt through the dialog; the dialog is then left with Cancel. Returns the seconds the
    // attempt took and what had the focus after it.
    double failOneAttempt(const QString &server, bool *focusOnServer = nullptr, bool *dialogUp = nullptr)
    {
        double seconds = -1;
        inDialog([&](db::TMSConnectForm *form) {
            form->ServerComboBox()->setEditText(server);
            form->PasswordEdit()->setText(QString::fromLatin1(kPassword));
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
            seconds = clock.elapsed() / 1000.0;
            if (focusOnServer)
                *focusOnServer = form->focusWidget() == form->ServerComboBox();
            if (dialogUp)
                *dialogUp = form->isVisible() && form->ConnectButton()->isEnabled();
            form->reject();
        });
        EXPECT_FALSE(connectAsButton());
        return seconds;
    }
};

TEST_F(BoundedWaitTest, ASilentServerEndsTheLoginWithinTheLoginTimeoutAndNoOlderProtocolIsTried)
{
    qputenv("TARNWICK_LOGIN_TIMEOUT", "2");
    testsupport::HostileListener silent(testsupport::HostileListener::Silent);
    const QString server = QString::fromStdString(silent.serverName());
    OlderProtocolEnvironment older;
    startModule(server, "sa", QString());
    ASSERT_EQ(dm->MainConnection->LoginTimeout(), 2);

    bool focusOnServer = false;
    bool dialogUp = false;
    const double seconds = failOneAttempt(server, &focusOnServer, &dialogUp);
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 2 + 2);
    EXPECT_TRUE(dialogUp) << "the dialog stays usable for the next attempt";
    EXPECT_TRUE(focusOnServer) << "the focus goes to the server field";

    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n---\n").toStdString();
    EXPECT_EQ(errors->shown[0], QStringLiteral("Login timeout expired (2 s) connecting to %1").arg(server));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u) << historyDump().toStdString();
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[0].text, errors->shown[0]);

    // Only the 7.x pre-login went out (packet type 0x12), once, and never a TDS 5.0 login (0x02).
    const std::vector<uint8_t> bytes = silent.received();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(silent.connections(), 1);
    const QByteArray wire(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    EXPECT_FALSE(wire.contains(kPassword));
    const QByteArray dump = older.dump();
    ASSERT_FALSE(dump.isEmpty()) << "TDSDUMP wrote nothing";
    EXPECT_TRUE(dump.contains("protocol version 7.4")) << dump.left(2000).toStdString();
    EXPECT_FALSE(dump.contains("protocol version 5.0"));
    EXPECT_FALSE(dump.contains("protocol version 4."));
    EXPECT_FALSE(dump.contains(kPassword));
    // The machine's own setting is as it was.
    EXPECT_EQ(qgetenv("TDSVER"), QByteArray("5.0"));
}

TEST_F(BoundedWaitTest, TheOldGenerationAnswersTheSevenFourLoginWithSevenOne)
{
    OlderProtocolEnvironment older;
    start({"--login", "sa:" + QString::fromLatin1(kPassword), "--profile", "sql2000"});
    loginWith(QString::fromLatin1(kPassword));
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_EQ(dm->MainConnection->DbmsVersion(), QStringLiteral("08.00.2039"));
    QVariant version;
    dm->ExecScalar("select @@version", version);
    EXPECT_TRUE(version.toString().contains(QStringLiteral("SQL Server  2000")));
    EXPECT_TRUE(dm->ProcessQuery->Active());
    const QByteArray dump = older.dump();
    EXPECT_TRUE(dump.contains("protocol version 7.4"));
    EXPECT_TRUE(dump.contains("server reports TDS version 71.0.0.1")) << dump.left(4000).toStdString();
    EXPECT_FALSE(dump.contains(kPassword));
    EXPECT_EQ(qgetenv("TDSVER"), QByteArray("5.0"));
}

// The packet types of a client's TDS stream (each packet: type, status, a big-endian length).
std::vector<uint8_t> packetTypes(const std::vector<uint8_t> &stream, size_t from)
{
    std::vector<uint8_t> types;
    for (size_t at = from; at + 8 <= stream.size() && types.size() < 1000;) {
        types.push_back(stream[at]);
        const size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
        if (length < 8)
            break;
        at += length;
    }
    return types;
}

TEST_F(BoundedWaitTest, EveryRouteOfTheLoginAsksForSevenFourWhateverTheDataSourceOrAliasSays)
{
    OlderProtocolEnvironment older; // TDSVER=5.0, freetds.conf global 5.0, TDSDUMP
    start({"--login", "sa:secret", "--login", "odd:pa}ss"});
    // Every login passes a proxy of the test's own, which keeps what the client sent.
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, sim->port());
    QTemporaryDir dir;
    // A configured data source and a freetds.conf alias that both ask for 5.0 themselves.
    QFile ini(dir.filePath("odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[OldDsn]\nDriver = %1\nServer = 127.0.0.1,%2\nTDS_Version = 5.0\n")
                  .arg(QStringLiteral(TARNWICK_TDSODBC_DRIVER))
                  .arg(proxy.port())
                  .toUtf8());
    ini.close();
    qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
    QFile conf(qEnvironmentVariable("FREETDSCONF"));
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write(QStringLiteral("[OldAlias]\n\thost = 127.0.0.1\n\tport = %1\n\ttds version = 5.0\n").arg(proxy.port()).toUtf8());
    conf.close();

    const QString direct = QString::fromStdString(proxy.serverName());
    struct Route
    {
        const char *name;
        QString server, user, password;
    };
    const Route routes[] = {
        {"connection string", direct, "sa", "secret"},
        {"private data source (a password with a brace)", direct, "odd", "pa}ss"},
        {"configured data source", "OldDsn", "sa", "secret"},
        {"configured data source, password with a brace", "OldDsn", "odd", "pa}ss"},
        {"freetds.conf alias", "OldAlias", "sa", "secret"},
        {"freetds.conf alias, password with a brace", "OldAlias", "odd", "pa}ss"},
    };
    for (const Route &r : routes) {
        const qsizetype dumped = older.dump().size();
        const size_t sent = proxy.received().size();
        loginWith(r.password, 1, r.user, r.server);
        EXPECT_TRUE(connectAsButton()) << r.name << ": " << errors->shown.join("\n").toStdString();
        QVariant login;
        dm->ExecScalar("select loginame from master..sysprocesses where spid = @@spid", login);
        EXPECT_EQ(login.toString(), r.user) << r.name;
        dm->Disconnect();
        const QByteArray dump = older.dump().mid(dumped);
        EXPECT_TRUE(dump.contains("protocol version 7.4")) << r.name;
        EXPECT_FALSE(dump.contains("protocol version 5.0")) << r.name;
        // On the wire: a pre-login and a LOGIN7 (0x12, 0x10), never a TDS 5.0 login (0x02), and
        // the password in neither of its clear forms.
        const std::vector<uint8_t> stream = proxy.received();
        const std::vector<uint8_t> types = packetTypes(stream, sent);
        ASSERT_GE(types.size(), 2u) << r.name;
        EXPECT_EQ(types[0], 0x12) << r.name;
        EXPECT_EQ(types[1], 0x10) << r.name;
        EXPECT_EQ(std::count(types.begin(), types.end(), uint8_t(0x02)), 0) << r.name;
        const QByteArray wire(reinterpret_cast<const char *>(stream.data()) + sent, int(stream.size() - sent));
        const QByteArray utf16(reinterpret_cast<const char *>(r.password.utf16()), int(r.password.size() * 2));
        EXPECT_FALSE(wire.contains(r.password.toUtf8())) << r.name;
        EXPECT_FALSE(wire.contains(utf16)) << r.name;
    }
    qunsetenv("ODBCINI");
}

TEST_F(BoundedWaitTest, LoginFailuresSayWhatHappenedOnceInTheirOwnWords)
{
    testsupport::HostileListener closer(testsupport::HostileListener::CloseAtOnce);
    testsupport::SimServer refusing({"--fault", "refuse-login"});
    ASSERT_TRUE(refusing.isRunning());
    struct Case
    {
        QString server, text;
    };
    const Case cases[] = {
        {QString::fromStdString(closer.serverName()),
         QStringLiteral("The server %1 closed the connection during the login").arg(QString::fromStdString(closer.serverName()))},
        {QStringLiteral("127.0.0.1,1"), QStringLiteral("Cannot reach 127.0.0.1,1: connection refused")},
        {QStringLiteral("nosuchhost.invalid"), QStringLiteral("Server nosuchhost.invalid not found")},
        // The server's own message, word for word, and nothing of the driver's after it.
        {refusing.serverName(), QStringLiteral("Login failed for user 'sa'.")},
    };
    startModule(QStringLiteral("127.0.0.1,1"), "sa", QString());
    size_t n = 0;
    for (const Case &c : cases) {
        failOneAttempt(c.server);
        ++n;
        ASSERT_EQ(size_t(errors->shown.size()), n) << c.server.toStdString();
        EXPECT_EQ(errors->shown.last(), c.text) << c.server.toStdString();
        ASSERT_EQ(history().size(), n);
        EXPECT_EQ(history().back().text, c.text);
    }
}

TEST_F(BoundedWaitTest, AnInstanceThatNoBrowserNamesEndsTheLoginWithinTheLoginTimeout)
{
    // FreeTDS by itself asks the browser for 16 s, whatever the login timeout. Nothing here answers
    // for this instance (a browser of another test on 127.0.0.1:1434 would not name it either).
    qputenv("TARNWICK_LOGIN_TIMEOUT", "1");
    const QString server = QStringLiteral("127.0.0.1\\NOSUCHINST7");
    startModule(server, "sa", QString());
    bool focusOnServer = false;
    const double seconds = failOneAttempt(server, &focusOnServer);
    EXPECT_LE(seconds, 1 + 2);
    EXPECT_TRUE(focusOnServer);
    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n---\n").toStdString();
    EXPECT_EQ(errors->shown[0], QStringLiteral("Cannot reach 127.0.0.1\\NOSUCHINST7: the SQL Server Browser of 127.0.0.1 "
                                               "named no port for instance NOSUCHINST7, or did not answer"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, errors->shown[0]);
}

TEST_F(BoundedWaitTest, AStatementThatTheServerCancelsAfterTheTimeoutLeavesTheConnectionOpen)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "1");
    start({"--login", "sa:secret"});
    loginWith("secret");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    ASSERT_EQ(dm->MainConnection->QueryTimeout(), 1);
    const size_t before = history().size();

    QElapsedTimer clock;
    clock.start();
    vcl::Application()->guard([&] {
        QVariant value;
        dm->ExecScalar("waitfor delay '00:00:10' select 1", value);
    });
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 1 + 2);
    ASSERT_EQ(errors->shown.size(), 1);
    EXPECT_EQ(errors->shown[0], QStringLiteral("Query timeout expired (1 s)"));
    auto entries = history();
    ASSERT_EQ(entries.size(), before + 1) << historyDump().toStdString();
    EXPECT_EQ(entries.back().type, 3);
    EXPECT_EQ(entries.back().text, errors->shown[0]);
    EXPECT_TRUE(dm->Connected);

    // The same connection goes on, with the same bound.
    QVariant value;
    dm->ExecScalar("select 2", value);
    EXPECT_EQ(value.toInt(), 2);
    EXPECT_THROW(dm->MainConnection->ExecSQL("waitfor delay '00:00:10'"), db::EMSError);
    EXPECT_TRUE(dm->Connected);
    dm->ExecScalar("select 3", value);
    EXPECT_EQ(value.toInt(), 3);
}

TEST_F(BoundedWaitTest, AMessageTokenLongerThanWhatTheServerSendsEndsWithinTheStatementTimeout)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "1");
    qputenv("TARNWICK_CANCEL_TIMEOUT", "1");
    sim = std::make_unique<testsupport::SimServer>(QStringList{"--login", "sa:secret"});
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, sim->port());
    const QString server = QString::fromStdString(proxy.serverName());
    startModule(server, "sa", "secret");
    window->requery = false;
    loginWith("secret");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();

    // The last packet of a response (type 4, status EOM, 25 bytes) with one INFO token whose text
    // says 1000 characters and brings 3; the server says nothing more.
    proxy.answerNextRequestWith({
        0x04, 0x01, 0x00, 0x19, 0x00, 0x00, 0x01, 0x00, // packet header
        0xAB, 0xA0, 0x0F,                               // INFO, token length 4000
        0x00, 0x00, 0x00, 0x00,                         // message number 0
        0x01, 0x00,                                     // state 1, class 0
        0xE8, 0x03,                                     // text: 1000 characters
        'a', 0x00, 'b', 0x00, 'c', 0x00,                // ... of which 3 come
    });
    QElapsedTimer clock;
    clock.start();
    vcl::Application()->guard([&] {
        QVariant value;
        dm->ExecScalar("select 1", value);
    });
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_LE(seconds, 1 + 1 + 2);
    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n---\n").toStdString();
    EXPECT_TRUE(errors->shown[0].startsWith(QStringLiteral("Query timeout expired (1 s)"))) << errors->shown[0].toStdString();
    EXPECT_FALSE(dm->Connected) << "the cancel goes unanswered: the link is lost";
    const auto entries = history();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back().text, QStringLiteral("Disconnect from %1. User sa.").arg(server));
}

} // namespace
