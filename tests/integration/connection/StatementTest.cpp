#include "ConnectionFixture.h"

#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include <QLocale>
#include <QPushButton>

#include "platform/login/ConnectDialog.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"

namespace {

class StatementTest : public ConnectionTest
{
protected:
    void connectTo(const QStringList &extraSimArgs = {})
    {
        start(QStringList{"--login", "sa:secret"} + extraSimArgs);
        loginWith("secret");
        ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
        window->events.clear();
    }
    size_t entriesBefore = 1; // "Connected to"
};

TEST_F(StatementTest, ExecScalarGivesTheFirstValueAndNullAsNull)
{
    connectTo();
    QVariant value;
    dm->ExecScalar("select @@version", value);
    EXPECT_TRUE(value.toString().contains(QStringLiteral("Microsoft SQL Server  2000")));
    dm->ExecScalar("select null", value);
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(dm->ExecQurey->Active());
    EXPECT_EQ(history().size(), entriesBefore);
}

TEST_F(StatementTest, AnInformationalMessageBecomesATypeTwoEntryAndNoError)
{
    connectTo();
    QVariant value;
    dm->ExecScalar("print 'Привет, 世界' select 1", value);
    EXPECT_EQ(value.toInt(), 1);
    dm->MainConnection->ExecSQL("print 'from ExecSQL'");
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 2) << historyDump().toStdString();
    EXPECT_EQ(entries[1].type, 2);
    EXPECT_EQ(entries[1].text, QStringLiteral("Привет, 世界"));
    EXPECT_EQ(entries[1].user, QStringLiteral("sa"));
    EXPECT_EQ(entries[1].server, sim->serverName());
    EXPECT_EQ(entries[2].text, QStringLiteral("from ExecSQL"));
    EXPECT_TRUE(errors->shown.isEmpty());
}

TEST_F(StatementTest, AnErrorBecomesATypeThreeEntryAndAnExceptionAndTheConnectionStaysOpen)
{
    connectTo();
    QVariant value;
    try {
        dm->ExecScalar("raiserror('boom', 16, 1)", value);
        ADD_FAILURE() << "no error";
    } catch (const db::EMSError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("boom"));
        EXPECT_EQ(e.ErrorCode(), 50000);
    }
    EXPECT_FALSE(dm->ExecQurey->Active());
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 1);
    EXPECT_EQ(entries[1].type, 3);
    EXPECT_EQ(entries[1].text, QStringLiteral("boom"));
    EXPECT_TRUE(dm->Connected);
    dm->ExecScalar("select 2", value);
    EXPECT_EQ(value.toInt(), 2);
    EXPECT_THROW(dm->MainConnection->ExecSQL("raiserror('again', 16, 1)"), db::EMSError);
    EXPECT_EQ(history().size(), entriesBefore + 2);
}

TEST_F(StatementTest, MessagesOfMoreThanFourThousandCharactersArriveWholeAndAreStoredCut)
{
    connectTo();
    const QString longText = QString(4500, u'ж');
    QVariant value;
    dm->ExecScalar("print '" + longText + "' select 1", value);
    QString raised;
    vcl::Application()->guard([&] {
        try {
            dm->MainConnection->ExecSQL("raiserror('" + longText + "', 16, 1)");
        } catch (const db::EMSError &e) {
            raised = e.Message();
            throw;
        }
    });
    ASSERT_EQ(errors->shown.size(), 1);
    EXPECT_EQ(errors->shown[0], raised);
    EXPECT_GE(raised.size(), 2000) << "the server's text arrives as the server sent it";
    EXPECT_TRUE(longText.startsWith(raised));
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 2) << historyDump().toStdString();
    EXPECT_EQ(entries[1].type, 2);
    EXPECT_EQ(entries[1].text, longText.left(4000));
    EXPECT_EQ(entries[2].type, 3);
    EXPECT_EQ(entries[2].text, raised.left(4000));
}

TEST_F(StatementTest, ThousandsOfMessagesOfOneCallMakeOneEntryThatCountsWhatItLeavesOut)
{
    connectTo({"--fault", "messages=2000:print"});
    dm->MainConnection->ExecSQL("print 'the last one'");
    // The flood ends in a DONE of its own: one call for it, the next for the batch's own PRINT.
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 2) << historyDump().toStdString();
    const HistoryEntry &e = entries[entriesBefore];
    EXPECT_EQ(e.type, 2);
    EXPECT_LE(e.text.size(), 4000);
    const QStringList lines = e.text.split(u'\n');
    ASSERT_GT(lines.size(), 100);
    EXPECT_EQ(lines[0], QStringLiteral("Message 1 of 2000."));
    const int kept = int(lines.size()) - 1;
    EXPECT_EQ(lines[kept - 1], QStringLiteral("Message %1 of 2000.").arg(kept));
    EXPECT_EQ(lines.last(), QStringLiteral("… and %1 more messages").arg(QLocale::c().toString(2000 - kept)));
    EXPECT_EQ(entries.back().text, QStringLiteral("the last one"));
    EXPECT_TRUE(errors->shown.isEmpty());
}

TEST_F(StatementTest, AServerThatDropsMidResultIsReportedOnceAndLeavesTheConnectionClosed)
{
    // The process list (a dozen rows) fits; the generated processes do not.
    connectTo({"--generate", "40", "--fault", "close-after-rows=60"});
    ASSERT_TRUE(dm->ProcessQuery->Active()) << errors->shown.join("\n").toStdString();
    const QString server = sim->serverName();
    vcl::Application()->guard([&] {
        QVariant value;
        dm->ExecScalar("select a.spid from master..sysprocesses a, master..sysprocesses b", value);
    });
    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n---\n").toStdString();
    EXPECT_FALSE(dm->Connected);
    EXPECT_FALSE(dm->MainConnection->Connected());
    EXPECT_TRUE(dm->UserName.isEmpty());
    EXPECT_FALSE(dm->ProcessQuery->Active());
    EXPECT_FALSE(dm->ExecQurey->Active());
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 2) << historyDump().toStdString();
    EXPECT_EQ(entries[1].type, 3);
    EXPECT_EQ(entries[1].text, errors->shown[0]);
    EXPECT_EQ(entries[1].server, server);
    EXPECT_EQ(entries[2].type, 1);
    EXPECT_EQ(entries[2].text, QStringLiteral("Disconnect from %1. User sa.").arg(server));
    // The closing steps' refresh requeried on the dead link without a second message.
    EXPECT_EQ(window->events.last(), QStringLiteral("refresh connected=0"));

    loginWith("secret");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_TRUE(dm->Connected);
    QVariant value;
    dm->ExecScalar("select 3", value);
    EXPECT_EQ(value.toInt(), 3);
}

TEST_F(StatementTest, AServerThatDropsWhileTheProcessListIsRequeriedAfterTheLogin)
{
    start({"--login", "sa:secret", "--generate", "40", "--fault", "close-after-rows=20"});
    const QString server = sim->serverName();
    loginWith("secret");
    EXPECT_FALSE(connectAsButton()); // ends silently after the one message
    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n---\n").toStdString();
    EXPECT_FALSE(dm->Connected);
    EXPECT_FALSE(dm->MainConnection->Connected());
    const auto entries = history();
    ASSERT_EQ(entries.size(), 3u) << historyDump().toStdString();
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[1].text, QStringLiteral("Connected to %1. User sa.").arg(server));
    EXPECT_EQ(entries[2].text, QStringLiteral("Disconnect from %1. User sa.").arg(server));
    // What was typed stays: the login itself went through.
    EXPECT_EQ(db::TMSConnectDialog::Remembered().Username.value_or(QString()), QStringLiteral("sa"));

    window->requery = false;
    loginWith("secret");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    QVariant value;
    dm->ExecScalar("select 4", value);
    EXPECT_EQ(value.toInt(), 4);
}

} // namespace

namespace {

// FreeTDS 1.3 keeps message texts as C strings: the INFO token carries "before", NUL, "after" (a
// TDSDUMP shows all twelve characters) and the driver hands over "before". What comes through is
// kept, and the connection goes on.
TEST_F(StatementTest, AServerMessageWithANulInsideLeavesTheConnectionWorking)
{
    connectTo();
    dm->MainConnection->ExecSQL("print N'before' + nchar(0) + N'after'");
    const auto entries = history();
    ASSERT_EQ(entries.size(), entriesBefore + 1) << historyDump().toStdString();
    EXPECT_EQ(entries.back().type, 2);
    EXPECT_TRUE(entries.back().text.startsWith(QStringLiteral("before"))) << entries.back().text.toStdString();
    EXPECT_TRUE(errors->shown.isEmpty());
    QVariant value;
    dm->ExecScalar("select 5", value);
    EXPECT_EQ(value.toInt(), 5);
}

} // namespace
