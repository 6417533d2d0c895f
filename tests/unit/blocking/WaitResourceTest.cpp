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
