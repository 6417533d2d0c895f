#include "platform/db/MSQuery.h"

#include "data/DModule.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

QApplication *testApp()
{
    static int argc = 1;
    static char name[] = "db_query_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// The process statement, typed here once more from the list of its lines, character for character.
const QString kProcessStatement = QStringLiteral(
    "Select * from \r\n"
    "(Select sp.spid,sp.kpid,Count(sl.spid) as block_count,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,\r\n"
    "sp.waitresource,sp.dbid,sp.uid,sp.cpu,Coalesce (sp.physical_io,0) as physical_io,sp.[memusage],\r\n"
    "sp.login_time,sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,\r\n"
    "sp.hostname,sp.program_name,sp.hostprocess,sp.cmd,sp.nt_domain,\r\n"
    "sp.nt_username,sp.net_address,sp.net_library,sp.loginame, 0 as suid,\r\n"
    "(Select DB_Name(sp.dbid)) as DBName\r\n"
    "\r\n"
    "from\r\n"
    "  sysprocesses sp left join syslocks sl on (sp.spid=sl.spid)\r\n"
    "\t\r\n"
    "group by sp.spid,sp.kpid,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,\r\n"
    "sp.waitresource,sp.dbid,sp.uid,sp.cpu,sp.physical_io,sp.[memusage],sp.login_time,\r\n"
    "sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,sp.hostname,sp.program_name,\r\n"
    "sp.hostprocess,sp.cmd,sp.nt_domain,sp.nt_username,sp.net_address,sp.net_library,\r\n"
    "sp.loginame) a");

class ProcessQuerySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        dm = std::make_unique<TDM>();
    }
    std::unique_ptr<TDM> dm;
};

TEST_F(ProcessQuerySettings, AreThoseOfTheProcessList)
{
    db::TMSQuery *q = dm->ProcessQuery;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->objectName(), QStringLiteral("ProcessQuery"));
    EXPECT_EQ(q->SQLText(), kProcessStatement);
    EXPECT_EQ(q->SQL().size(), 16);
    EXPECT_EQ(q->FetchRows(), 1);
    EXPECT_TRUE(q->FetchAll());
    EXPECT_TRUE(q->TrimFixedChar());
    EXPECT_EQ(q->Filter(), QStringLiteral("blocked > 0"));
    EXPECT_FALSE(q->Filtered());
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->Connection(), dm->MainConnection);

    ASSERT_NE(dm->ProcessSource, nullptr);
    EXPECT_EQ(dm->ProcessSource->objectName(), QStringLiteral("ProcessSource"));
    EXPECT_EQ(dm->ProcessSource->DataSet(), q);
}

TEST_F(ProcessQuerySettings, TheSortOrderEndsTheStatementAndTheEmptyOrderRestoresIt)
{
    db::TMSQuery *q = dm->ProcessQuery;
    q->SetOrderFields(QStringLiteral("cpu DESC;spid ASC;DBName DESC"));
    EXPECT_EQ(q->SQLText(), kProcessStatement + QStringLiteral("\r ORDER BY cpu DESC,spid ASC,DBName DESC"));
    q->SetOrderFields(QStringLiteral("spid ASC"));
    EXPECT_EQ(q->SQLText(), kProcessStatement + QStringLiteral("\r ORDER BY spid ASC"));
    q->SetOrderFields(QString());
    EXPECT_EQ(q->SQLText(), kProcessStatement);
}

TEST_F(ProcessQuerySettings, NoGridGivesTheEmptySortText)
{
    QString text = QStringLiteral("left over");
    dm->GetSortString(nullptr, text);
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
