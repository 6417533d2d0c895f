// Which wait resources name a table, and the statements built from them: numbers and quoted
// server-returned names only.

#include "data/WaitResource.h"

#include <gtest/gtest.h>

TEST(WaitResource, TableResourcesOfBothGenerations)
{
    const struct
    {
        const char *text;
        std::optional<TObjectRef> ref;
    } cases[] = {
        {"TAB: 5:2009058193 []", TObjectRef{5, 2009058193}},
        {"OBJECT: 5:1977058079:0 ", TObjectRef{5, 1977058079}},
        {"  TAB: 9:117575457 []", TObjectRef{9, 117575457}},
        {"TAB: 2:-1001 []", TObjectRef{2, -1001}},
        {"PAGE: 5:1:144", std::nullopt},
        {"KEY: 5:72057594038321152 (8194443284a0)", std::nullopt},
        {"TAB: 0:12 []", std::nullopt},
        {"TAB: 5:99999999999 []", std::nullopt},
        {"TAB: 5:12; drop table x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseTableWaitResource(QString::fromUtf8(c.text)), c.ref) << c.text;
}

TEST(WaitResource, StatementsHoldOnlyNumbersAndQuotedNames)
{
    EXPECT_EQ(InputBufferStatement(53).toStdString(), "DBCC INPUTBUFFER(53) WITH NO_INFOMSGS");
    EXPECT_EQ(DatabaseNameStatement(5).toStdString(), "select name from master..sysdatabases where dbid = 5");
    EXPECT_EQ(ObjectNameStatement(8, {5, 2009058193}, QStringLiteral("pubs")).toStdString(),
              "select u.name as schema_name, o.name as object_name from [pubs]..sysobjects o join [pubs]..sysusers u "
              "on u.uid = o.uid where o.id = 2009058193");
    // A database whose name holds a bracket stays one quoted name.
    EXPECT_EQ(ObjectNameStatement(8, {7, 1}, QStringLiteral("a]; drop database x --")).toStdString(),
              "select u.name as schema_name, o.name as object_name from [a]]; drop database x --]..sysobjects o join "
              "[a]]; drop database x --]..sysusers u on u.uid = o.uid where o.id = 1");
    EXPECT_EQ(ObjectNameStatement(15, {5, 1977058079}, QStringLiteral("ignored")).toStdString(),
              "select OBJECT_SCHEMA_NAME(1977058079, 5) as schema_name, OBJECT_NAME(1977058079, 5) as object_name");
    EXPECT_EQ(QuoteName(QStringLiteral("Склад]")).toStdString(), "[Склад]]]");
}

namespace {

struct ResourceCase
{
    const char *name;
    const char *text;
    std::optional<TWaitResource> parsed;
};

TWaitResource resource(TWaitResource::Kind kind, qint32 dbid)
{
    TWaitResource r;
    r.kind = kind;
    r.dbid = dbid;
    return r;
}

TWaitResource withObject(TWaitResource r, qint32 objectId, qint32 indexId = -1)
{
    r.objectId = objectId;
    r.indexId = indexId;
    return r;
}

TWaitResource withHobt(TWaitResource r, qint64 hobt)
{
    r.hobtId = hobt;
    return r;
}

TWaitResource withPage(TWaitResource r, qint32 file, qint32 page)
{
    r.file = file;
    r.page = page;
    return r;
}

TWaitResource withSchema(TWaitResource r, qint32 schemaId)
{
    r.schemaId = schemaId;
    return r;
}

using K = TWaitResource;

const ResourceCase kResources[] = {
    {"table of SQL Server 2000", "TAB: 5:2009058193 []", withObject(resource(K::Object, 5), 2009058193)},
    {"object of later servers", "OBJECT: 5:1977058079:0 ", withObject(resource(K::Object, 5), 1977058079)},
    {"key of a hobt", "KEY: 5:72057594038321152 (8194443284a0)", withHobt(resource(K::Key, 5), 72057594038321152LL)},
    {"key of SQL Server 2000", "KEY: 5:1977058079:1 (8194443284a0)", withObject(resource(K::Key, 5), 1977058079, 1)},
    {"hobt", "HOBT: 7:72057594043236352", withHobt(resource(K::Hobt, 7), 72057594043236352LL)},
    {"page", "PAGE: 5:1:144", withPage(resource(K::Page, 5), 1, 144)},
    {"page of a latch wait", "5:1:151", withPage(resource(K::Page, 5), 1, 151)},
    {"row", "RID: 5:1:1104:3", withPage(resource(K::Rid, 5), 1, 1104)},
    {"schema metadata", "METADATA: database_id = 5 SCHEMA(schema_id = 1), lockPartitionId = 0",
     withSchema(resource(K::Metadata, 5), 1)},
    {"statistics metadata", "METADATA: database_id = 6 STATS(object_id = 1977058079, stats_id = 2), lockPartitionId = 0",
     withObject(resource(K::Metadata, 6), 1977058079)},
    {"database", "DATABASE: 5:0 ", resource(K::Database, 5)},
    {"database 0 is none", "PAGE: 0:1:144", std::nullopt},
    {"file 0 is none", "PAGE: 5:0:144", std::nullopt},
    {"a hobt beyond 64 bits", "KEY: 5:99999999999999999999 (aa)", std::nullopt},
    {"a page beyond 32 bits", "PAGE: 5:1:9999999999", std::nullopt},
    {"text after a page", "PAGE: 5:1:144; drop table x", std::nullopt},
    {"metadata of another kind", "METADATA: database_id = 5 XML_COLLECTION(xml_collection_id = 65536)", std::nullopt},
    {"an application lock", "APPLICATION: 5:0:[mylock]:(8194443284a0)", std::nullopt},
    {"empty", "", std::nullopt},
};

class ResourceKinds : public ::testing::TestWithParam<ResourceCase>
{
};

TEST_P(ResourceKinds, ParseOnlyWhatTheirNumbersTell)
{
    const ResourceCase &c = GetParam();
    const std::optional<TWaitResource> parsed = ParseWaitResource(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (parsed) {
        EXPECT_TRUE(*parsed == *c.parsed) << c.text << " -> " << parsed->CacheKey().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(WaitResource, ResourceKinds, ::testing::ValuesIn(kResources), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

} // namespace

TEST(WaitResource, KeysOfOneHobtAndRowsOfOnePageAreAskedForOnce)
{
    EXPECT_EQ(ParseWaitResource(QStringLiteral("KEY: 5:72057594038321152 (8194443284a0)"))->CacheKey(),
              ParseWaitResource(QStringLiteral("KEY: 5:72057594038321152 (0a0b0c0d0e0f)"))->CacheKey());
    EXPECT_EQ(ParseWaitResource(QStringLiteral("RID: 5:1:144:3"))->CacheKey(), ParseWaitResource(QStringLiteral("PAGE: 5:1:144"))->CacheKey());
    EXPECT_NE(ParseWaitResource(QStringLiteral("PAGE: 5:1:144"))->CacheKey(), ParseWaitResource(QStringLiteral("PAGE: 6:1:144"))->CacheKey());
}

TEST(WaitResource, NameStatementsOfEachGeneration)
{
    const auto statement = [](int major, const char *text, const QString &db = QStringLiteral("pubs")) {
        return WaitResourceNameStatement(major, *ParseWaitResource(QString::fromUtf8(text)), db).toStdString();
    };
    EXPECT_EQ(statement(8, "KEY: 5:1977058079:2 (8194443284a0)"),
              "select u.name as schema_name, o.name as object_name, i.name as index_name from [pubs]..sysobjects o join "
              "[pubs]..sysusers u on u.uid = o.uid left join [pubs]..sysindexes i on i.id = o.id and i.indid = 2 where o.id = 1977058079");
    EXPECT_EQ(statement(15, "KEY: 5:72057594038321152 (8194443284a0)"),
              "select s.name as schema_name, o.name as object_name, i.name as index_name from [pubs].sys.partitions src join "
              "[pubs].sys.objects o on o.object_id = src.object_id join [pubs].sys.schemas s on s.schema_id = o.schema_id left join "
              "[pubs].sys.indexes i on i.object_id = src.object_id and i.index_id = src.index_id where src.hobt_id = 72057594038321152");
    EXPECT_EQ(statement(15, "RID: 5:1:1104:3"),
              "select s.name as schema_name, o.name as object_name, i.name as index_name from sys.dm_db_page_info(5, 1, 1104, 'LIMITED') src "
              "join [pubs].sys.objects o on o.object_id = src.object_id join [pubs].sys.schemas s on s.schema_id = o.schema_id left join "
              "[pubs].sys.indexes i on i.object_id = src.object_id and i.index_id = src.index_id");
    EXPECT_EQ(statement(15, "METADATA: database_id = 5 SCHEMA(schema_id = 1), lockPartitionId = 0"),
              "select name as schema_name, null as object_name, null as index_name from [pubs].sys.schemas where schema_id = 1");
    EXPECT_EQ(statement(15, "METADATA: database_id = 5 STATS(object_id = 7, stats_id = 2), lockPartitionId = 0"),
              "select OBJECT_SCHEMA_NAME(7, 5) as schema_name, OBJECT_NAME(7, 5) as object_name");
    // What the server of that generation cannot say: the ids stand as they are.
    EXPECT_EQ(statement(13, "PAGE: 5:1:144"), "");
    EXPECT_EQ(statement(8, "PAGE: 5:1:144"), "");
    EXPECT_EQ(statement(8, "KEY: 5:72057594038321152 (8194443284a0)"), "");
    EXPECT_EQ(statement(15, "DATABASE: 5:0 "), "");
}

// A name the server returned reaches a statement only bracket-quoted, whatever it holds: a format
// marker in it is no marker, a bracket no end of the name.
TEST(WaitResource, AServersDatabaseNameCannotChangeAStatement)
{
    const struct
    {
        const char *name;
        const char *quoted;
    } names[] = {{"Sales%2", "[Sales%2]"}, {"x%L1]", "[x%L1]]]"}, {"%1%2%3", "[%1%2%3]"}, {"a]; drop database x --", "[a]]; drop database x --]"}};
    for (const auto &n : names) {
        const QString db = QString::fromUtf8(n.name);
        const std::string quoted = n.quoted;
        EXPECT_EQ(ObjectNameStatement(8, {7, 1977058079}, db).toStdString(),
                  "select u.name as schema_name, o.name as object_name from " + quoted + "..sysobjects o join " + quoted
                      + "..sysusers u on u.uid = o.uid where o.id = 1977058079")
            << n.name;
        // Every statement of the later generation too: the same as for a plain name, the name aside.
        for (const char *text : {"HOBT: 7:42", "KEY: 7:42 (aa)", "RID: 7:1:2:3", "METADATA: database_id = 7 SCHEMA(schema_id = 1)"}) {
            const TWaitResource r = *ParseWaitResource(QString::fromUtf8(text));
            QString statement = WaitResourceNameStatement(15, r, db);
            EXPECT_TRUE(statement.contains(QString::fromUtf8(n.quoted))) << text;
            statement.replace(QString::fromUtf8(n.quoted), QStringLiteral("[plain]"));
            EXPECT_EQ(statement, WaitResourceNameStatement(15, r, QStringLiteral("plain"))) << n.name << " " << text;
        }
    }
}
