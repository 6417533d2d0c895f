#include "platform/network/ServerDiscovery.h"

#include <gtest/gtest.h>

namespace {

QByteArray answer(const QByteArray &records, int claimedSize = -1)
{
    const int size = claimedSize < 0 ? int(records.size()) : claimedSize;
    QByteArray d;
    d.append(char(0x05));
    d.append(char(size & 0xff));
    d.append(char((size >> 8) & 0xff));
    d.append(records);
    return d;
}

TEST(BrowserResponse, ReadsEveryInstanceOfAnAnswer)
{
    const auto list = db::ParseBrowserResponse(answer(
        "ServerName;HOST;InstanceName;MSSQLSERVER;IsClustered;No;Version;8.00.194;tcp;1433;;"
        "ServerName;HOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;50123;np;\\\\HOST\\pipe\\sql\\query;;"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ServerName, QStringLiteral("HOST"));
    EXPECT_EQ(list[0].InstanceName, QStringLiteral("MSSQLSERVER"));
    EXPECT_EQ(list[0].Version, QStringLiteral("8.00.194"));
    EXPECT_EQ(list[0].TcpPort, 1433);
    EXPECT_EQ(list[1].InstanceName, QStringLiteral("SQLEXPRESS"));
    EXPECT_EQ(list[1].TcpPort, 50123);
}

TEST(BrowserResponse, MalformedAnswersGiveNothing)
{
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x05\x01", 2),
        answer("ServerName;HOST;;", 500),                    // claims more than it holds
        QByteArray("\x04") + answer("ServerName;HOST;;").mid(1), // not SVR_RESP
        answer("ServerName;HOST;InstanceName;;"),           // odd number of items
        answer("InstanceName;X;tcp;1433;;"),                 // no server name
    };
    for (const QByteArray &c : cases)
        EXPECT_TRUE(db::ParseBrowserResponse(c).empty()) << c.toHex().toStdString();
}

TEST(BrowserResponse, ListedNamesFollowTheBrowserPortAndLeaveHostileNamesOut)
{
    struct Case
    {
        const char *record;
        quint16 browsePort;
        const char *from;
        const char16_t *listed; // empty: left out
    };
    const Case cases[] = {
        {"ServerName;HOST;InstanceName;MSSQLSERVER;tcp;1433;;", 1434, "198.51.100.5", u"HOST"},
        {"ServerName;HOST;InstanceName;MSSQLSERVER;tcp;1500;;", 1434, "198.51.100.5", u"HOST,1500"},
        {"ServerName;HOST;InstanceName;SQLEXPRESS;tcp;50123;;", 1434, "198.51.100.5", u"HOST\\SQLEXPRESS"},
        {"ServerName;HOST;InstanceName;SQLEXPRESS;np;x;;", 1434, "198.51.100.5", u"HOST\\SQLEXPRESS"},
        {"ServerName;HOST;InstanceName;MSSQLSERVER;tcp;50123;;", 41434, "127.0.0.1", u"127.0.0.1,50123"},
        {"ServerName;HOST;InstanceName;SQLEXPRESS;tcp;50123;;", 41434, "::ffff:127.0.0.1", u"127.0.0.1,50123"},
        {"ServerName;HOST;InstanceName;SQLEXPRESS;np;x;;", 41434, "127.0.0.1", u""},
        {"ServerName;x}Driver=/nonexistent/evil.so;InstanceName;MSSQLSERVER;tcp;1433;;", 1434, "198.51.100.5", u""},
        {"ServerName;HOST;InstanceName;A}DRIVER=/nonexistent/evil.so;tcp;1433;;", 1434, "198.51.100.5", u""},
        {"ServerName;HO ST;InstanceName;MSSQLSERVER;tcp;1433;;", 1434, "198.51.100.5", u""},
        {"ServerName;HOST{;InstanceName;MSSQLSERVER;tcp;1433;;", 1434, "198.51.100.5", u""},
        {"ServerName;HOST=1;InstanceName;MSSQLSERVER;tcp;1433;;", 1434, "198.51.100.5", u""},
    };
    for (const Case &c : cases) {
        const auto list = db::ParseBrowserResponse(answer(c.record));
        ASSERT_EQ(list.size(), 1u) << c.record;
        EXPECT_EQ(db::ListedServerName(list[0], QHostAddress(QString::fromLatin1(c.from)), c.browsePort),
                  QString::fromUtf16(c.listed))
            << c.record;
    }
}

TEST(BrowserResponse, DiscoveryOfANetworkWithoutBrowsersIsEmptyAndBounded)
{
    // Nothing listens on this loopback port: no answer, no error, and the wait ends by itself.
    const auto names = db::DiscoverServers(QHostAddress::LocalHost, 9, 300);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(db::DiscoverServers(QHostAddress(), 1434, 300).isEmpty());
}

} // namespace
