// tarnwick-sim's integrated logins against the tests' own Kerberos realm: tokens made by GSS-API as a
// client makes them, byte by byte over loopback, and FreeTDS's tsql, a client that no one here wrote.
// The simulator's headers go before Qt's, whose "emit" macro would change them.
#include "tests/unit/sim_tds/RawClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

#include "tests/support/EndWithParentProcess.h"
#include "tests/support/GssClientContext.h"
#include "tests/support/KerberosRealm.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <thread>

using testsupport::KerberosRealm;
using testsupport::SimServer;

namespace {

const char16_t *const kUntrusted2005 =
    u"Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.";
const char16_t *const kUntrusted2000 =
    u"Login failed for user '(null)'. Reason: Not associated with a trusted SQL Server connection.";

using ClientContext = testsupport::GssClientContext;

// A realm with the users alice and bob, alice's ticket in the default cache, and a simulator whose
// service key is in the realm's keytab.
struct RealmAndSim
{
    explicit RealmAndSim(const QStringList &simArgs = {})
    {
        if (!realm.start() || !realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))
            || !realm.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"))
            || !realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")))
            return;
        // The simulator and this process's GSS-API read the realm's configuration.
        realm.applyToThisProcess();
        sim = std::make_unique<SimServer>(QStringList{QStringLiteral("--keytab"), realm.keytabPath(),
                                                      QStringLiteral("--windows-login"), QStringLiteral("TARNWICK\\alice")}
                                          + simArgs);
        service = "MSSQLSvc/127.0.0.1:" + std::to_string(sim->port());
        // The service's key is made once the port is known; the simulator reads the keytab at each login.
        ready = realm.addService(QString::fromStdString(service));
    }
    QString why() { return realm.error() + (sim ? sim->errors() : QString()); }

    KerberosRealm realm;
    std::unique_ptr<SimServer> sim;
    std::string service;
    bool ready = false;
};

struct LoginOutcome
{
    bool answered = false;
    bool accepted = false;           // LOGINACK
    int32_t error = 0;               // the first ERROR token's number
    std::u16string errorText;
    std::vector<uint8_t> sspi;       // the server's SSPI token, if any
    bool closed = false;             // the server closed the connection after its answer
};

// tdsVersion: what the client asks for, and what the server answers in (the old generation speaks 7.1).
LoginOutcome integratedLogin(uint16_t port, const std::vector<uint8_t> &token, bool flag = true,
                             uint32_t tdsVersion = 0x74000004)
{
    LoginOutcome out;
    simtest::RawClient client(port);
    simtest::ClientLogin login;
    login.user.clear();
    login.password.clear();
    login.integrated = flag;
    login.sspi = token;
    login.tdsVersion = tdsVersion;
    const auto reply = client.login(login);
    if (!reply)
        return out;
    out.answered = true;
    for (const auto &t : simtest::scanTokens(reply->payload, login.tdsVersion)) {
        if (t.type == 0xAD)
            out.accepted = true;
        if (t.type == 0xAA && out.error == 0) {
            out.error = t.number;
            out.errorText = t.text;
        }
        if (t.type == 0xED)
            out.sspi = t.sspi;
    }
    if (!out.accepted)
        out.closed = client.closedByServer(std::chrono::seconds(5));
    return out;
}

std::string narrow(const std::u16string &s)
{
    return QString::fromStdU16String(s).toStdString();
}

// tsql's merged output for a script, logged in without a user name: integrated.
QString tsqlIntegrated(const KerberosRealm &realm, quint16 port, const QString &tdsVersion, const QString &script)
{
    QProcess tsql;
    QProcessEnvironment env = realm.environment();
    env.insert(QStringLiteral("TDSVER"), tdsVersion);
    tsql.setProcessEnvironment(env);
    tsql.setProcessChannelMode(QProcess::MergedChannels);
    testsupport::endWithParent(tsql);
    tsql.start(QStringLiteral("tsql"), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                        QString::number(port)});
    if (!tsql.waitForStarted(5000))
        return QStringLiteral("tsql did not start");
    tsql.write(script.toUtf8());
    tsql.closeWriteChannel();
    if (!tsql.waitForFinished(30000)) {
        tsql.kill();
        tsql.waitForFinished(2000);
    }
    return QString::fromUtf8(tsql.readAll());
}

} // namespace

TEST(IntegratedLogin, TsqlLogsInWithItsTicketAndSysprocessesNamesTheWindowsAccount)
{
    struct Case
    {
        const char *profile;
        const char *tdsVersion;
    };
    for (const Case c : {Case{"sql2000", "7.1"}, Case{"sql2019", "7.4"}}) {
        RealmAndSim env({QStringLiteral("--profile"), QString::fromLatin1(c.profile)});
        ASSERT_TRUE(env.ready) << qPrintable(env.why());
        const QString out = tsqlIntegrated(
            env.realm, env.sim->port(), QString::fromLatin1(c.tdsVersion),
            QStringLiteral("select loginame, nt_domain, nt_username from master..sysprocesses where spid = @@spid\n"
                           "go\nquit\n"));
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("TARNWICK\\\\alice\\s+\\tTARNWICK\\s+\\talice"))))
            << c.profile << "\n" << qPrintable(out) << qPrintable(env.sim->errors());
        EXPECT_TRUE(out.contains(QStringLiteral("(1 row affected)"))) << qPrintable(out);
        EXPECT_FALSE(out.contains(QStringLiteral("Msg 18452"))) << qPrintable(out);
    }
}

TEST(IntegratedLogin, MutualAuthenticationEndsWithTheServersTokenBeforeTheLoginAck)
{
    RealmAndSim env({QStringLiteral("--profile"), QStringLiteral("sql2019")});
    ASSERT_TRUE(env.ready) << qPrintable(env.why());
    ClientContext client(env.service, GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG);
    const std::vector<uint8_t> token = client.step();
    ASSERT_EQ(client.status(), OM_uint32(GSS_S_CONTINUE_NEEDED));

    simtest::RawClient raw(env.sim->port());
    simtest::ClientLogin login;
    login.user.clear();
    login.password.clear();
    login.integrated = true;
    login.sspi = token;
    const auto reply = raw.login(login);
    ASSERT_TRUE(reply);
    const auto tokens = simtest::scanTokens(reply->payload, login.tdsVersion);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front().type, 0xED) << "the SSPI token comes first";
    bool ack = false;
    for (const auto &t : tokens)
        ack = ack || t.type == 0xAD;
    EXPECT_TRUE(ack);
    // The server's token proves to the client that it holds the service's key.
    EXPECT_TRUE(client.step(tokens.front().sspi).empty());
    EXPECT_EQ(client.status(), OM_uint32(GSS_S_COMPLETE));

    const auto rows = raw.batch(u"select loginame, nt_domain, nt_username, program_name from master..sysprocesses "
                                u"where spid = @@spid");
    ASSERT_TRUE(rows);
    std::vector<std::u16string> values;
    for (const auto &t : simtest::scanTokens(rows->payload, login.tdsVersion)) {
        if (t.type == 0xD1 || t.type == 0xD2)
            values = t.values;
    }
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(QString::fromStdU16String(values[0]).trimmed(), QStringLiteral("TARNWICK\\alice"));
    EXPECT_EQ(QString::fromStdU16String(values[1]).trimmed(), QStringLiteral("TARNWICK"));
    EXPECT_EQ(QString::fromStdU16String(values[2]).trimmed(), QStringLiteral("alice"));
}

TEST(IntegratedLogin, BadTokensGet18452AndTheServerGoesOn)
{
    for (const char *profile : {"sql2019", "sql2000"}) {
        RealmAndSim env({QStringLiteral("--profile"), QString::fromLatin1(profile)});
        ASSERT_TRUE(env.ready) << qPrintable(env.why());
        // A ticket for another service, whose key is in the same keytab.
        ASSERT_TRUE(env.realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:1")));
        const bool old = std::string(profile) == "sql2000";
        const std::u16string expected = old ? kUntrusted2000 : kUntrusted2005;
        const uint32_t tds = old ? 0x71000001 : 0x74000004;

        ClientContext first(env.service, GSS_C_REPLAY_FLAG);
        const std::vector<uint8_t> good = first.step();
        ASSERT_FALSE(good.empty());
        const LoginOutcome ok = integratedLogin(env.sim->port(), good, true, tds);
        ASSERT_TRUE(ok.accepted) << narrow(ok.errorText) << qPrintable(env.sim->errors());

        ClientContext other("MSSQLSvc/127.0.0.1:1", GSS_C_REPLAY_FLAG);
        std::vector<uint8_t> truncated = ClientContext(env.service, GSS_C_REPLAY_FLAG).step();
        truncated.resize(truncated.size() / 2);
        std::vector<uint8_t> garbage(600);
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = uint8_t(i * 37 + 11);
        std::vector<uint8_t> tooLong = ClientContext(env.service, GSS_C_REPLAY_FLAG).step();
        tooLong.resize(48001, 0);

        struct Case
        {
            const char *what;
            std::vector<uint8_t> token;
            bool flag;
        };
        const Case cases[] = {
            {"replayed", good, true},
            {"garbage", garbage, true},
            {"truncated", truncated, true},
            {"too long", tooLong, true},
            {"for another service", other.step(), true},
            {"the flag without a token", {}, true},
        };
        for (const Case &c : cases) {
            const LoginOutcome r = integratedLogin(env.sim->port(), c.token, c.flag, tds);
            EXPECT_TRUE(r.answered) << profile << ": " << c.what;
            EXPECT_FALSE(r.accepted) << profile << ": " << c.what;
            EXPECT_EQ(r.error, 18452) << profile << ": " << c.what;
            EXPECT_EQ(r.errorText, expected) << profile << ": " << c.what << ": " << narrow(r.errorText);
            EXPECT_TRUE(r.sspi.empty()) << c.what;
            EXPECT_TRUE(r.closed) << profile << ": " << c.what;
        }
        // Each for its own reason, as the server's log says.
        const QString log = env.sim->errors();
        EXPECT_TRUE(log.contains(QStringLiteral("Request is a replay"))) << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot decrypt ticket for MSSQLSvc/127.0.0.1:1@"))) << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("SSPI token of 48001 bytes"))) << qPrintable(log);
        // Still serving: a fresh ticket's token logs in.
        const LoginOutcome again =
            integratedLogin(env.sim->port(), ClientContext(env.service, GSS_C_REPLAY_FLAG).step(), true, tds);
        EXPECT_TRUE(again.accepted) << profile << narrow(again.errorText) << qPrintable(env.sim->errors());
        EXPECT_TRUE(env.sim->isRunning());
    }
}

TEST(IntegratedLogin, APrincipalThatIsNoLoginGets18456AndAScenarioCanAdmitIt)
{
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("windows.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"windowsLogins": ["TARNWICK\\carol"]})");
    }
    RealmAndSim env({QStringLiteral("--scenario"), scenario, QStringLiteral("--profile"), QStringLiteral("sql2019")});
    ASSERT_TRUE(env.ready) << qPrintable(env.why());
    ASSERT_TRUE(env.realm.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw")));
    const QString bobCache = QStringLiteral("FILE:") + dir.filePath(QStringLiteral("bob.cc"));
    const QString carolCache = QStringLiteral("FILE:") + dir.filePath(QStringLiteral("carol.cc"));
    ASSERT_TRUE(env.realm.kinit(QStringLiteral("bob"), QStringLiteral("bob-pw"), bobCache));
    ASSERT_TRUE(env.realm.kinit(QStringLiteral("carol"), QStringLiteral("carol-pw"), carolCache));

    qputenv("KRB5CCNAME", bobCache.toLocal8Bit());
    const LoginOutcome bob = integratedLogin(env.sim->port(), ClientContext(env.service, GSS_C_REPLAY_FLAG).step());
    EXPECT_EQ(bob.error, 18456);
    EXPECT_EQ(narrow(bob.errorText), "Login failed for user 'TARNWICK\\bob'.");

    qputenv("KRB5CCNAME", carolCache.toLocal8Bit());
    const LoginOutcome carol = integratedLogin(env.sim->port(), ClientContext(env.service, GSS_C_REPLAY_FLAG).step());
    EXPECT_TRUE(carol.accepted) << narrow(carol.errorText);
    env.realm.applyToThisProcess();
}

TEST(IntegratedLogin, WithoutAKeytabEveryIntegratedLoginIsUntrusted)
{
    KerberosRealm realm;
    ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    realm.applyToThisProcess();
    SimServer sim({QStringLiteral("--profile"), QStringLiteral("sql2019")});
    const std::string service = "MSSQLSvc/127.0.0.1:" + std::to_string(sim.port());
    ASSERT_TRUE(realm.addService(QString::fromStdString(service)));
    const LoginOutcome r = integratedLogin(sim.port(), ClientContext(service, GSS_C_REPLAY_FLAG).step());
    EXPECT_EQ(r.error, 18452);
    EXPECT_EQ(r.errorText, kUntrusted2005);
}

TEST(IntegratedLogin, AHandshakeOfSeveralTokensGoesOnInSspiMessagesUntilItEnds)
{
    RealmAndSim env({QStringLiteral("--profile"), QStringLiteral("sql2019")});
    ASSERT_TRUE(env.ready) << qPrintable(env.why());
    // SPNEGO's first token, offering Kerberos without a Kerberos token: the server answers with an
    // SSPI token alone and waits for the client's next, in an SSPI message. Offered the same again,
    // it refuses.
    const std::vector<uint8_t> offer = {
        0x60, 0x1B,                                           // GSS-API initial context token
        0x06, 0x06, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x02,       // SPNEGO 1.3.6.1.5.5.2
        0xA0, 0x11, 0x30, 0x0F,                               // NegTokenInit
        0xA0, 0x0D, 0x30, 0x0B,                               // mechTypes
        0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02, // Kerberos 1.2.840.113554.1.2.2
    };
    simtest::RawClient raw(env.sim->port());
    simtest::ClientLogin login;
    login.user.clear();
    login.password.clear();
    login.integrated = true;
    login.sspi = offer;
    const auto first = raw.login(login);
    ASSERT_TRUE(first);
    const auto answer = simtest::scanTokens(first->payload, login.tdsVersion);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, 0xED);
    EXPECT_FALSE(answer[0].sspi.empty());

    raw.send(sim::tds::PacketType::Sspi, offer);
    const auto second = raw.receive();
    ASSERT_TRUE(second);
    int32_t error = 0;
    for (const auto &t : simtest::scanTokens(second->payload, login.tdsVersion)) {
        if (t.type == 0xAA)
            error = t.number;
    }
    EXPECT_EQ(error, 18452);
    EXPECT_TRUE(raw.closedByServer());
}

TEST(IntegratedLogin, IntegratedLoginsAreHeldToTheConnectionCap)
{
    RealmAndSim env({QStringLiteral("--profile"), QStringLiteral("sql2019"), QStringLiteral("--max-connections"),
                     QStringLiteral("3"), QStringLiteral("--login"), QStringLiteral("sa:secret")});
    ASSERT_TRUE(env.ready) << qPrintable(env.why());
    auto login = [&env](simtest::RawClient &client) {
        simtest::ClientLogin l;
        l.user.clear();
        l.password.clear();
        l.integrated = true;
        l.sspi = ClientContext(env.service, GSS_C_REPLAY_FLAG).step();
        int32_t error = 0;
        if (const auto reply = client.login(l)) {
            for (const auto &t : simtest::scanTokens(reply->payload, l.tdsVersion)) {
                if (t.type == 0xAD)
                    return 0;
                if (t.type == 0xAA && error == 0)
                    error = t.number;
            }
        }
        return error == 0 ? -1 : error;
    };
    std::vector<std::unique_ptr<simtest::RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<simtest::RawClient>(env.sim->port()));
        ASSERT_EQ(login(*held.back()), 0) << i << qPrintable(env.sim->errors());
    }
    // A fourth, integrated or not, is refused, and its connection closed.
    simtest::RawClient fourth(env.sim->port());
    EXPECT_EQ(login(fourth), 17809);
    EXPECT_TRUE(fourth.closedByServer());
    simtest::RawClient sql(env.sim->port());
    const auto refused = sql.login();
    ASSERT_TRUE(refused);
    EXPECT_EQ(simtest::scanTokens(refused->payload, 0x74000004).front().number, 17809);
    // One of the three goes: the next integrated login takes its place.
    held.front()->close();
    int next = -1;
    for (int i = 0; i < 50 && next != 0; ++i) {
        simtest::RawClient again(env.sim->port());
        next = login(again);
        if (next != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(next, 0) << qPrintable(env.sim->errors());
}
