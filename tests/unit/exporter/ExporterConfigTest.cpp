// The configuration as an operator writes it: what a sound file gives, and what every kind of mistake
// is told, with the place it stands.

#include "app/exporter/ExporterConfig.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

const char kSound[] = R"(# a fleet of two
web:
  listen_address: "[::1]:9700"
  max_concurrent_scrapes: 4
  request_timeout: 3s
timeouts:
  login: 5s
  statement: 1m30s
  lock: 250ms
  scrape: 15s
  scrape_margin: 1s
kerberos:
  keytab: /etc/tarnwick-exporter/exporter.keytab
servers:
  - name: orders
    address: "db1.example.org,1433"
    labels: {environment: production, team: "payments \"A\""}
    encryption: require
    ca_file: /etc/ssl/ca.pem
    auth:
      user: monitor
      password_file: /etc/tarnwick-exporter/orders.password
  - address: 'db2\SALES'
    auth:
      windows: true
)";

TEST(ExporterConfig, ASoundFileGivesEverySettingAndServer)
{
    const TExporterConfig c = ParseExporterConfig(kSound, QStringLiteral("t.yml"));
    EXPECT_EQ(c.ListenAddress, QStringLiteral("[::1]:9700"));
    EXPECT_EQ(c.MaxConcurrentScrapes, 4);
    EXPECT_EQ(c.RequestMs, 3000);
    EXPECT_EQ(c.Timeouts.LoginMs, 5000);
    EXPECT_EQ(c.Timeouts.StatementMs, 90000);
    EXPECT_EQ(c.Timeouts.LockMs, 250);
    EXPECT_EQ(c.Timeouts.ScrapeMs, 15000);
    EXPECT_EQ(c.Timeouts.ScrapeMarginMs, 1000);
    EXPECT_EQ(c.Keytab, QStringLiteral("/etc/tarnwick-exporter/exporter.keytab"));
    ASSERT_EQ(c.Servers.size(), 2u);
    const TExporterServer &orders = c.Servers[0];
    EXPECT_EQ(orders.Name, QStringLiteral("orders"));
    EXPECT_EQ(orders.Address, QStringLiteral("db1.example.org,1433"));
    ASSERT_EQ(orders.Labels.size(), 2u);
    EXPECT_EQ(orders.Labels[1].second, QStringLiteral("payments \"A\""));
    EXPECT_EQ(orders.Encryption, db::TEncryption::Require);
    EXPECT_EQ(orders.User, QStringLiteral("monitor"));
    EXPECT_TRUE(orders.Password.IsEmpty()) << "password files are read by ReadPasswords, not the parse";
    // A server without a name is named by its address.
    EXPECT_EQ(c.Servers[1].Name, QStringLiteral("db2\\SALES"));
    EXPECT_TRUE(c.Servers[1].WindowsAuth);
}

TEST(ExporterConfig, DefaultsAreLoopbackAndPrometheussOwnTimeout)
{
    const TExporterConfig c = ParseExporterConfig("servers:\n  - address: a\n    auth: {windows: true}\n", QStringLiteral("t.yml"));
    EXPECT_EQ(c.ListenAddress, QStringLiteral("127.0.0.1:9636"));
    EXPECT_EQ(c.Timeouts.ScrapeMs, 10000);
}

struct TBadCase
{
    const char *name;
    std::string text;
    std::string says; // the message holds this, place included
};

class ExporterConfigRefuses : public ::testing::TestWithParam<TBadCase>
{
};

TEST_P(ExporterConfigRefuses, WithTheFileLineAndWhy)
{
    try {
        ParseExporterConfig(GetParam().text, QStringLiteral("bad.yml"));
        FAIL() << "accepted";
    } catch (const EConfigError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

const char kAuth[] = "    auth: {user: u, password_file: /p}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExporterConfigRefuses,
    ::testing::Values(
        TBadCase{"not YAML", "servers: [\n  - {a: 1\n", "bad.yml:2:3: not YAML"},
        TBadCase{"a list at the top", "- a\n- b\n", "bad.yml:1:1: the configuration must be a mapping"},
        TBadCase{"empty", "", "bad.yml: the configuration is empty"},
        TBadCase{"no servers", "web: {listen_address: \"127.0.0.1:1\"}\n", "names no servers"},
        TBadCase{"unknown top key", "servers: []\nbogus: 1\n", "bad.yml:2:1: unknown key \"bogus\" in the configuration"},
        TBadCase{"unknown server key", std::string("servers:\n  - address: a\n") + kAuth + "    pasword_file: x\n",
                 "bad.yml:4:5: unknown key \"pasword_file\" in a server"},
        TBadCase{"a key twice", "servers:\n  - address: a\n    address: b\n", "bad.yml:3:5: the key \"address\" is given twice"},
        TBadCase{"a server twice by name",
                 "servers:\n  - {name: x, address: a, auth: {windows: true}}\n  - {name: x, address: b, auth: {windows: true}}\n",
                 "bad.yml:3:5: the server \"x\" is named twice"},
        TBadCase{"a server twice by address",
                 "servers:\n  - {address: \"h,1\", auth: {windows: true}}\n  - {name: y, address: \"H,1\", auth: {windows: true}}\n",
                 "bad.yml:3:5: the address \"H,1\" is given twice"},
        TBadCase{"an address that is no server name", "servers:\n  - {address: \"a;Trusted_Connection=yes\", auth: {windows: true}}\n",
                 "bad.yml:2:15: the address"},
        TBadCase{"no auth", "servers:\n  - address: a\n", "bad.yml:2:5: a server needs auth"},
        TBadCase{"a login without its password file", "servers:\n  - {address: a, auth: {user: u}}\n", "needs user and password_file"},
        TBadCase{"both logins", "servers:\n  - {address: a, auth: {user: u, password_file: /p, windows: true}}\n", "not both"},
        TBadCase{"a duration without unit", "timeouts: {login: 10}\nservers: []\n", "bad.yml:1:19: login must be a duration"},
        TBadCase{"a duration out of range", "timeouts: {statement: 0s}\nservers: []\n", "statement must be from 1000 ms"},
        TBadCase{"a label named server", "servers:\n  - {address: a, labels: {server: x}, auth: {windows: true}}\n",
                 "\"server\" cannot be a label's name"},
        TBadCase{"a label name with a dash", "servers:\n  - {address: a, labels: {my-env: x}, auth: {windows: true}}\n",
                 "\"my-env\" cannot be a label's name"},
        TBadCase{"a listen address without port", "web: {listen_address: localhost}\nservers: []\n",
                 "bad.yml:1:23: the listen address \"localhost\" is not host:port"},
        TBadCase{"encryption of another word", "servers:\n  - {address: a, encryption: yes, auth: {windows: true}}\n",
                 "encryption must be off, request or require"},
        TBadCase{"a name with a line break", "servers:\n  - {name: \"a\\nb\", address: a, auth: {windows: true}}\n",
                 "none of them a control character"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(ExporterConfig, ListenAddressesTakeHostsAndBracketedIpv6)
{
    EXPECT_EQ(ParseListenAddress(QStringLiteral("127.0.0.1:9636")), std::make_pair(std::string("127.0.0.1"), 9636));
    EXPECT_EQ(ParseListenAddress(QStringLiteral("[::1]:0")), std::make_pair(std::string("::1"), 0));
    EXPECT_EQ(ParseListenAddress(QStringLiteral("localhost:80")), std::make_pair(std::string("localhost"), 80));
    for (const char *bad : {":9636", "127.0.0.1:65536", "::1:9636", "host:port", "a b:1"})
        EXPECT_THROW(ParseListenAddress(QString::fromLatin1(bad)), EConfigError) << bad;
}

} // namespace
