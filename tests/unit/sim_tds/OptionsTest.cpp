#include "sim/net/Browser.h"
#include "sim/net/Options.h"

#include <gtest/gtest.h>

using namespace sim::net;

TEST(Options, Defaults)
{
    const Options o = parseOptions({});
    EXPECT_EQ(o.listen, "127.0.0.1");
    EXPECT_EQ(o.port, 1433);
    EXPECT_FALSE(o.browserPort.has_value());
    EXPECT_EQ(o.instance, "MSSQLSERVER");
    EXPECT_EQ(o.engine.profile, "sql2000");
    EXPECT_TRUE(o.engine.logins.empty()); // no built-in login
    EXPECT_EQ(o.faults.closeAfterRows, 0u);
    EXPECT_EQ(o.faults.delayMs, 0);
    EXPECT_EQ(o.limits.loginTimeout, std::chrono::seconds(60));
    EXPECT_EQ(o.limits.maxConnections, 32767u);
    EXPECT_EQ(o.limits.maxHandshakes, 1000u);
    EXPECT_EQ(o.engine.rollbackMsPerRow, 0.0) << "a kill ends a connection at once unless asked otherwise";
}

TEST(Options, EveryOption)
{
    const Options o = parseOptions({"--listen", "127.0.0.2", "--port", "0", "--login", "sa:pa:ss", "--login",
                                    "web:", "--scenario", "s.json", "--generate", "32767", "--profile", "sql2019",
                                    "--statement-log", "log.txt", "--version-text", "V\\nX", "--browser-port=0",
                                    "--instance", "SQLEXPRESS", "--fault", "close-after-rows=5", "--fault",
                                    "delay-ms=20", "--fault", "refuse-login", "--fault", "error-on=select x", "--fault", "messages=10000:Kill", "--keytab",
                                    "svc.keytab", "--kerberos-service", "MSSQLSvc/db.example.org:1433",
                                    "--kerberos-domain", "contoso", "--windows-login", "CONTOSO\\alice",
                                    "--windows-login=CONTOSO\\bob", "--login-timeout", "5", "--max-connections", "10",
                                    "--max-handshakes", "7", "--session-memory", "16", "--total-memory=100", "--rollback-ms-per-row", "0.5"});
    EXPECT_EQ(o.listen, "127.0.0.2");
    EXPECT_EQ(o.port, 0);
    ASSERT_EQ(o.engine.logins.size(), 2u);
    EXPECT_EQ(o.engine.logins[0], std::make_pair(std::string("sa"), std::string("pa:ss")));
    EXPECT_EQ(o.engine.logins[1], std::make_pair(std::string("web"), std::string()));
    EXPECT_EQ(o.engine.scenarioFile, "s.json");
    EXPECT_EQ(o.engine.generate, 32767);
    EXPECT_EQ(o.engine.profile, "sql2019");
    EXPECT_EQ(o.engine.statementLog, "log.txt");
    EXPECT_EQ(o.engine.versionText, "V\\nX");
    EXPECT_EQ(o.browserPort, 0);
    EXPECT_EQ(o.instance, "SQLEXPRESS");
    EXPECT_EQ(o.faults.closeAfterRows, 5u);
    EXPECT_EQ(o.faults.delayMs, 20);
    EXPECT_TRUE(o.engine.refuseLogins);
    EXPECT_EQ(o.engine.errorStatementPrefix, "select x");
    EXPECT_EQ(o.engine.messagesPerBatch, 10000);
    EXPECT_EQ(o.engine.messagesPrefix, "Kill");
    EXPECT_EQ(o.kerberos.keytab, "svc.keytab");
    EXPECT_EQ(o.kerberos.service, "MSSQLSvc/db.example.org:1433");
    EXPECT_EQ(o.kerberos.domain, "contoso");
    EXPECT_EQ(o.engine.windowsLogins, (std::vector<std::string>{"CONTOSO\\alice", "CONTOSO\\bob"}));
    EXPECT_EQ(o.limits.loginTimeout, std::chrono::seconds(5));
    EXPECT_EQ(o.limits.maxConnections, 10u);
    EXPECT_EQ(o.limits.maxHandshakes, 7u);
    EXPECT_EQ(o.limits.sessionBytes, size_t(16) << 20);
    EXPECT_EQ(o.limits.totalBytes, size_t(100) << 20);
    EXPECT_EQ(o.engine.rollbackMsPerRow, 0.5);
}

TEST(Options, RefusesWhatItCannotServe)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "0.0.0.0"},      {"--listen", "203.0.113.5"}, {"--listen", "198.51.100.1"},
        {"--listen", "::"},           {"--listen", "localhost"},   {"--port", "70000"},
        {"--port", "12ab"},           {"--port"},                  {"--login", "nopassword"},
        {"--login", ":pw"},           {"--profile", "sql7"},       {"--fault", "explode"},
        {"--fault", "delay-ms"},      {"--fault", "refuse-login=1"}, {"--frobnicate"},
        {"--fault", "messages=0"},    {"--fault", "messages"},     {"--fault", "messages=x:Kill"},
        {"--generate", "-1"},         {"--encryption", "on"},      {"--tls-cert", "c.pem"},
        {"--tls-key", "k.pem"},       {"--encryption", "maybe", "--tls-cert", "c.pem", "--tls-key", "k.pem"},
        {"--generate", "-1"},         {"--keytab", ""},            {"--kerberos-service", ""},
        {"--windows-login", "alice"}, {"--windows-login", "A\\B\\C"}, {"--kerberos-domain", "a/b"},
        {"--generate", "-1"},         {"--login-timeout", "0"},    {"--max-connections", "0"},
        {"--max-connections", "32768"}, {"--session-memory", "0"}, {"--total-memory", "x"},
        {"--max-handshakes", "0"},
        {"--rollback-ms-per-row", "-1"}, {"--rollback-ms-per-row", "x"}, {"--rollback-ms-per-row", "nan"},
        {"--rollback-ms-per-row", "60001"}, {"--rollback-ms-per-row"},
    };
    for (const auto &args : cases)
        EXPECT_THROW(parseOptions(args), UsageError) << args[0] << " " << (args.size() > 1 ? args[1] : "");
}

TEST(Options, EncryptionNeedsACertificateAndDefaultsToSqlServersOwn)
{
    EXPECT_EQ(parseOptions({}).encryption, sim::tds::EncryptionSetting::NotSupported);
    const std::vector<std::string> tls = {"--tls-cert", "c.pem", "--tls-key", "k.pem"};
    const Options plain = parseOptions(tls);
    EXPECT_EQ(plain.tlsCertificate, "c.pem");
    EXPECT_EQ(plain.tlsKey, "k.pem");
    EXPECT_EQ(plain.encryption, sim::tds::EncryptionSetting::Off);
    const std::pair<const char *, sim::tds::EncryptionSetting> settings[] = {
        {"off", sim::tds::EncryptionSetting::Off},
        {"on", sim::tds::EncryptionSetting::On},
        {"required", sim::tds::EncryptionSetting::Required},
    };
    for (const auto &[text, setting] : settings) {
        auto args = tls;
        args.push_back(std::string("--encryption=") + text);
        EXPECT_EQ(parseOptions(args).encryption, setting) << text;
    }
}

TEST(Options, LoopbackAddresses)
{
    EXPECT_TRUE(isLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(isLoopbackAddress("127.255.0.9"));
    EXPECT_TRUE(isLoopbackAddress("::1"));
    EXPECT_FALSE(isLoopbackAddress("128.0.0.1"));
    EXPECT_FALSE(isLoopbackAddress(""));
}

TEST(Browser, AnswersForItsInstance)
{
    BrowserInstance i{"HOST", "MSSQLSERVER", "8.00.2039", 1500};
    const std::string record = "ServerName;HOST;InstanceName;MSSQLSERVER;IsClustered;No;Version;8.00.2039;tcp;1500;;";
    std::vector<uint8_t> expected = {0x05, uint8_t(record.size()), 0x00};
    expected.insert(expected.end(), record.begin(), record.end());

    struct Case
    {
        const char *what;
        std::vector<uint8_t> request;
        bool answered;
    };
    const Case cases[] = {
        {"broadcast", {0x02}, true},
        {"unicast", {0x03}, true},
        {"this instance", {0x04, 'M', 'S', 'S', 'Q', 'L', 'S', 'E', 'R', 'V', 'E', 'R', 0x00}, true},
        {"this instance in lower case, no NUL", {0x04, 'm', 's', 's', 'q', 'l', 's', 'e', 'r', 'v', 'e', 'r'}, true},
        {"another instance", {0x04, 'S', 'Q', 'L', 'E', 'X', 'P', 'R', 'E', 'S', 'S', 0x00}, false},
        {"empty", {}, false},
        {"unknown request", {0x0F}, false},
        {"a server's answer", {0x05, 0x00, 0x00}, false},
    };
    for (const Case &c : cases) {
        const auto answer = browserAnswer(c.request.data(), c.request.size(), i);
        EXPECT_EQ(answer.has_value(), c.answered) << c.what;
        if (answer) {
            EXPECT_EQ(*answer, expected) << c.what;
        }
    }
    EXPECT_EQ(browserVersion(8, 0, 2039), "8.00.2039");
    EXPECT_EQ(browserVersion(15, 0, 4000), "15.0.4000.0");
}
