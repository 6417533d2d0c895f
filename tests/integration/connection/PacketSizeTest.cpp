// The size of the packets a login asks for, as it goes over the wire: the largest packets where the
// program names the server itself, and whatever a configured data source or client alias says
// where its owner named it.
#include "ConnectionFixture.h"

#include "platform/db/MSQuery.h"
#include "tests/support/HostileListener.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The packet size field of each LOGIN7 in a client's stream, from `from` on. A packet is type,
// status, a big-endian length, SPID, packet id and window (8 bytes); the LOGIN7 itself begins with
// its length, the TDS version and then the packet size, each four bytes little-endian.
std::vector<uint32_t> requestedPacketSizes(const std::vector<uint8_t> &stream, size_t from)
{
    std::vector<uint32_t> sizes;
    for (size_t at = from; at + 8 <= stream.size();) {
        const size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
        if (length < 8)
            break;
        if (stream[at] == 0x10 && at + 20 <= stream.size()) {
            const uint8_t *field = &stream[at + 16];
            sizes.push_back(uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24);
        }
        at += length;
    }
    return sizes;
}

class PacketSizeTest : public ConnectionTest
{
protected:
    void TearDown() override
    {
        ConnectionTest::TearDown();
        for (const char *name : {"ODBCINI", "FREETDSCONF"})
            qunsetenv(name);
    }
};

TEST_F(PacketSizeTest, TheProgramAsksForTheLargestPacketsWhereItNamesTheServerAndAConfiguredSourceKeepsItsOwn)
{
    start({"--login", "sa:secret", "--login", "odd:pa}ss", "--generate", "3000"});
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, sim->port());
    QTemporaryDir dir;
    QFile ini(dir.filePath("odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    for (const char *dsn : {"LargePackets", "DriverDefault"}) {
        ini.write(QStringLiteral("[%1]\nDriver = %2\nServer = 127.0.0.1,%3\n")
                      .arg(QLatin1String(dsn), QStringLiteral(TARNWICK_TDSODBC_DRIVER))
                      .arg(proxy.port())
                      .toUtf8());
        if (QLatin1String(dsn) == QLatin1String("LargePackets"))
            ini.write("PacketSize = 16384\n");
    }
    ini.close();
    qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
    QFile conf(dir.filePath("freetds.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[Alias]\n\thost = 127.0.0.1\n\tport = %1\n").arg(proxy.port()).toUtf8());
    conf.close();
    qputenv("FREETDSCONF", QFile::encodeName(conf.fileName()));

    const QString direct = QString::fromStdString(proxy.serverName());
    struct Route
    {
        const char *name;
        QString server, user, password;
        uint32_t packetSize;
    };
    const Route routes[] = {
        {"connection string", direct, "sa", "secret", 32767},
        {"private data source (a password with a brace)", direct, "odd", "pa}ss", 32767},
        {"configured data source that says 16384", "LargePackets", "sa", "secret", 16384},
        {"configured data source, password with a brace", "LargePackets", "odd", "pa}ss", 16384},
        {"configured data source that says nothing: the driver's own size", "DriverDefault", "sa", "secret", 4096},
        {"freetds.conf alias", "Alias", "sa", "secret", 4096},
    };
    for (const Route &r : routes) {
        const size_t sent = proxy.received().size();
        loginWith(r.password, 1, r.user, r.server);
        ASSERT_TRUE(connectAsButton()) << r.name << ": " << errors->shown.join("\n").toStdString();
        EXPECT_TRUE(errors->shown.isEmpty()) << r.name << ": " << errors->shown.join("\n").toStdString();
        EXPECT_EQ(requestedPacketSizes(proxy.received(), sent), std::vector<uint32_t>{r.packetSize}) << r.name;
        // The whole list arrives in packets of that size.
        dm->RequeryQuery(dm->ProcessQuery);
        ASSERT_TRUE(dm->ProcessQuery->Active()) << r.name;
        EXPECT_GE(dm->ProcessQuery->RecordCount(), 3000) << r.name;
        dm->Disconnect();
    }
}

} // namespace
