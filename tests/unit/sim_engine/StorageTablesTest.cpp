// Where objects keep their rows, as a client reads it to name a wait: sysindexes, the later
// servers' catalog views and sys.dm_db_page_info, over pubs and a scenario's objects and databases.

#include "EngineFixture.h"

#include <cstdio>

#include <unistd.h>

using namespace simtest;

namespace {

class StorageTables : public ::testing::Test
{
protected:
    void start(const std::string &profile)
    {
        const std::string json = R"({"logins": [{"name": "monitor", "password": "watch", "viewServerState": false}],
            "databases": [{"dbid": 7, "name": "Sales%2"}, {"dbid": 9, "name": "Archive", "state": "offline"}],
            "objects": [{"dbid": 7, "id": 1001, "name": "orders", "owner": "sales",
                         "indexes": [{"id": 1, "name": "PK_orders", "pages": [300, 301]}, {"id": 3, "name": "IX_date", "hobt": 99}]},
                        {"dbid": 7, "id": 1002, "name": "staging"}]})";
        m_path = ::testing::TempDir() + "/sim_engine_storage_" + ::testing::UnitTest::GetInstance()->current_test_info()->name()
            + "_" + std::to_string(::getpid()) + ".json";
        FILE *f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
        sim::EngineConfig config = EngineHarness::defaultConfig("");
        config.scenarioFile = m_path;
        config.profile = profile;
        m_harness = std::make_unique<EngineHarness>(config);
        m_spid = m_harness->connect();
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    std::string m_path;
    std::unique_ptr<EngineHarness> m_harness;
    int32_t m_spid = 0;
};

TEST_F(StorageTables, SysindexesNamesTheIndexesOfPubsAndOfAScenariosObjects)
{
    start("sql2000");
    const sim::ResultSet pubs = m_harness->query(m_spid, u"select name from pubs..sysindexes where id = 1977058079 and indid = 2");
    ASSERT_EQ(pubs.rows.size(), 1u);
    EXPECT_EQ(textAt(pubs, 0, "name"), u"aunmind");
    // A heap shows its table's name, as SQL Server 2000 does.
    const sim::ResultSet heap = m_harness->query(m_spid, u"select indid, name from [Sales%2]..sysindexes where id = 1002");
    ASSERT_EQ(heap.rows.size(), 1u);
    EXPECT_EQ(intAt(heap, 0, "indid"), 0);
    EXPECT_EQ(textAt(heap, 0, "name"), u"staging");
    // The catalog views are the later servers'.
    EXPECT_NE(firstError(m_harness->run(m_spid, u"select * from pubs.sys.partitions")), nullptr);
}

TEST_F(StorageTables, APartitionsHobtLeadsToItsObjectSchemaAndIndex)
{
    start("sql2019");
    const std::u16string names = u"select s.name as schema_name, o.name as object_name, i.name as index_name from "
                                 u"[Sales%2].sys.partitions src join [Sales%2].sys.objects o on o.object_id = src.object_id join "
                                 u"[Sales%2].sys.schemas s on s.schema_id = o.schema_id left join [Sales%2].sys.indexes i on "
                                 u"i.object_id = src.object_id and i.index_id = src.index_id where src.hobt_id = ";
    // 72057594037927936 + (1001 << 16) + 1, and the hobt the scenario gave.
    for (const auto &[hobt, index] : {std::pair{u"72057594103529473", u"PK_orders"}, std::pair{u"99", u"IX_date"}}) {
        const sim::ResultSet rs = m_harness->query(m_spid, names + hobt);
        ASSERT_EQ(rs.rows.size(), 1u) << sim::toUtf8(hobt);
        EXPECT_EQ(textAt(rs, 0, "schema_name"), u"sales");
        EXPECT_EQ(textAt(rs, 0, "object_name"), u"orders");
        EXPECT_EQ(textAt(rs, 0, "index_name"), index);
    }
    const sim::ResultSet heap = m_harness->query(m_spid, u"select name, type_desc from [Sales%2].sys.indexes where object_id = 1002");
    ASSERT_EQ(heap.rows.size(), 1u);
    EXPECT_TRUE(nullAt(heap, 0, "name"));
    EXPECT_EQ(textAt(heap, 0, "type_desc"), u"HEAP");
}

TEST_F(StorageTables, PageInfoIsAFunctionOfItsArgumentsAndNeedsTheRightToSeeTheServer)
{
    start("sql2019");
    const sim::ResultSet page = m_harness->query(
        m_spid, u"select object_id, index_id, page_type_desc from sys.dm_db_page_info(7, 1, 300 + 1, 'LIMITED')");
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(intAt(page, 0, "object_id"), 1001);
    EXPECT_EQ(intAt(page, 0, "index_id"), 1);
    EXPECT_EQ(m_harness->query(m_spid, u"select * from sys.dm_db_page_info(7, 1, 999, 'LIMITED')").rows.size(), 0u)
        << "a page that belongs to no index";
    EXPECT_EQ(m_harness->query(m_spid, u"select * from sys.dm_db_page_info(5, 1, 144, 'LIMITED') p").rows.size(), 1u);

    const sim::BatchOutcome noArgumentsRun = m_harness->run(m_spid, u"select * from sys.dm_db_page_info");
    const sim::ServerMessage *noArguments = firstError(noArgumentsRun);
    ASSERT_NE(noArguments, nullptr);
    EXPECT_EQ(noArguments->number, 216);
    EXPECT_NE(firstError(m_harness->run(m_spid, u"select * from sys.fn_nothing(1)")), nullptr);
    // The old form of table hints still reads as hints.
    EXPECT_EQ(firstError(m_harness->run(m_spid, u"select * from pubs..authors (nolock) where 1 = 0")), nullptr);

    sim::LoginInfo info;
    info.userName = u"monitor";
    info.password = u"watch";
    info.appName = u"Tarnwick";
    const sim::LoginResult monitor = m_harness->engine().login(info);
    ASSERT_TRUE(monitor.ok);
    const sim::BatchOutcome deniedRun = m_harness->run(monitor.spid, u"select * from sys.dm_db_page_info(5, 1, 144, 'LIMITED')");
    const sim::ServerMessage *denied = firstError(deniedRun);
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(denied->number, 300) << "VIEW SERVER STATE permission was denied";
}

TEST_F(StorageTables, AnOfflineDatabaseIsListedButNothingInItCanBeRead)
{
    start("sql2000");
    const sim::ResultSet listed = m_harness->query(m_spid, u"select name from master..sysdatabases where dbid = 9");
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(textAt(listed, 0, "name"), u"Archive");
    const sim::BatchOutcome offlineRun = m_harness->run(m_spid, u"select name from [Archive]..sysobjects");
    const sim::ServerMessage *offline = firstError(offlineRun);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->number, 942);
    EXPECT_EQ(sim::toUtf8(offline->text), "Database 'Archive' cannot be opened because it is offline.");
}

} // namespace
