#include "tests/support/TestApp.h"

#include "app/MessageUnit.h"
#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/Form.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Stands in for the main window: records the notifications it receives.
class NotificationRecorder : public widgets::TForm
{
public:
    int history = 0;
    int refresh = 0;
    std::vector<int> tableSizeAtNotification;

protected:
    void WndProc(TMessage &m) override
    {
        widgets::TForm::WndProc(m);
        if (m.Msg == MessageUnit::MSG_HISTORY_CHANGE()) {
            ++history;
            tableSizeAtNotification.push_back(DM->HistoryTable->RecordCount());
        }
        if (m.Msg == MessageUnit::MSG_REFRESH_FORM())
            ++refresh;
    }
};

class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        dm = std::make_unique<TDM>();
        DM = dm.get();
        window = std::make_unique<NotificationRecorder>();
        dm->MainWindow = window->Handle();
    }
    void TearDown() override
    {
        window.reset();
        dm.reset();
        DM = nullptr;
    }
    db::TVirtualTable *table() { return dm->HistoryTable; }
    std::unique_ptr<TDM> dm;
    std::unique_ptr<NotificationRecorder> window;
};

TEST_F(HistoryTest, TableHasTheSevenFieldsInOrderAndStartsEmpty)
{
    const char *names[] = {"HistoryTableState", "HistoryTableDateTime", "HistoryTableMsgType", "HistoryTableMsg",
                           "HistoryTableUserName", "HistoryTableServerName", "HistoryTableDBName"};
    ASSERT_EQ(table()->FieldCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(table()->FieldNameAt(i), QLatin1String(names[i]));
    EXPECT_TRUE(table()->Active());
    EXPECT_EQ(table()->RecordCount(), 0);
    EXPECT_FALSE(table()->Filtered());
    EXPECT_EQ(table()->Filter(), QStringLiteral("HistoryTableState = 0"));
}

TEST_F(HistoryTest, BurstIsStoredInCallOrderEachWithItsNotification)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    dm->AddHistory(hmProgramEvent, QStringLiteral("Start unblocking..."), QStringLiteral("sa"), QStringLiteral("srv"),
                   QString());
    dm->AddHistory(hmProcessKilled, QStringLiteral("Kill process №53 (DB - pubs, User - webuser, Program - Reports)"),
                   QStringLiteral("sa"), QStringLiteral("srv"), QString());
    dm->AddHistory(hmProcessKilled, QStringLiteral("same"), QStringLiteral("sa"), QStringLiteral("srv"), QString());
    dm->AddHistory(hmProcessKilled, QStringLiteral("same"), QStringLiteral("sa"), QStringLiteral("srv"), QString());
    dm->AddHistory(hmProgramEvent, QStringLiteral("End unblocking."), QStringLiteral("sa"), QStringLiteral("srv"),
                   QString());

    EXPECT_EQ(window->history, 5);
    EXPECT_EQ(window->refresh, 0);
    // The notification comes after the entry has been posted.
    EXPECT_EQ(window->tableSizeAtNotification, (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(table()->RecordCount(), 5);
    const int types[] = {1, 4, 4, 4, 1};
    table()->First();
    for (int i = 0; i < 5; ++i, table()->Next()) {
        EXPECT_EQ(table()->FieldByName(HistoryField::State).AsInteger(), 0);
        EXPECT_EQ(table()->FieldByName(HistoryField::MsgType).AsInteger(), types[i]);
        EXPECT_EQ(table()->FieldByName(HistoryField::DBName).AsString(), QString());
        EXPECT_EQ(table()->FieldByName(HistoryField::UserName).AsString(), QStringLiteral("sa"));
        const QDateTime stamp = table()->FieldByName(HistoryField::DateTime).AsDateTime();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, QDateTime::currentDateTime());
        EXPECT_EQ(stamp.timeSpec(), Qt::LocalTime);
    }
}

TEST_F(HistoryTest, TextsAreCutToTheirFieldsWithoutSplittingACharacter)
{
    const QString pair = QString::fromUtf8("😀"); // one character, two UTF-16 units
    auto longText = [](int n) { return QString(n, QLatin1Char('x')); };

    dm->AddHistory(hmServerMessage, longText(4001), longText(201), longText(101), longText(101));
    dm->AddHistory(hmServerMessage, longText(3999) + pair, longText(199) + pair, longText(99) + pair, QString());
    dm->AddHistory(hmServerMessage, longText(4000), QString(), QString(), QString());

    table()->First();
    EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), longText(4000));
    EXPECT_EQ(table()->FieldByName(HistoryField::UserName).AsString(), longText(200));
    EXPECT_EQ(table()->FieldByName(HistoryField::ServerName).AsString(), longText(100));
    EXPECT_EQ(table()->FieldByName(HistoryField::DBName).AsString(), longText(100));
    table()->Next();
    // A pair that would straddle the limit is left out whole.
    EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), longText(3999));
    EXPECT_EQ(table()->FieldByName(HistoryField::UserName).AsString(), longText(199));
    EXPECT_EQ(table()->FieldByName(HistoryField::ServerName).AsString(), longText(99));
    table()->Next();
    EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), longText(4000));
}

TEST_F(HistoryTest, FilterReachesTheOldestUnshownEntryAndCounts)
{
    for (int i = 0; i < 5; ++i)
        dm->AddHistory(hmProgramEvent, QString::number(i), QString(), QString(), QString());

    // Show two entries the way the display does: filter on, mark the first, filter off.
    for (int shown = 0; shown < 2; ++shown) {
        table()->SetFiltered(true);
        EXPECT_EQ(table()->RecordCount(), 5 - shown);
        EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), QString::number(shown));
        table()->Edit();
        table()->FieldByName(HistoryField::State).SetAsInteger(1);
        table()->Post();
        EXPECT_EQ(table()->RecordCount(), 4 - shown);
        table()->SetFiltered(false);
        EXPECT_EQ(table()->RecordCount(), 5);
        EXPECT_EQ(table()->RecNo(), 0) << "switching the filter moves to the first record";
    }
    // A new entry joins the unshown ones at the end.
    dm->AddHistory(hmConnectionError, QStringLiteral("late"), QString(), QString(), QString());
    table()->SetFiltered(true);
    EXPECT_EQ(table()->RecordCount(), 4);
    EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), QStringLiteral("2"));
    table()->Last();
    EXPECT_EQ(table()->FieldByName(HistoryField::Msg).AsString(), QStringLiteral("late"));
    // Setting the state it already has moves nowhere.
    table()->SetFiltered(true);
    EXPECT_EQ(table()->RecNo(), 3);
    table()->SetFiltered(false);
}

TEST_F(HistoryTest, NotificationWithoutAWindowIsHarmless)
{
    dm->MainWindow = nullptr;
    dm->AddHistory(hmProgramEvent, QStringLiteral("nobody listens"), QString(), QString(), QString());
    HWND dead = window->Handle();
    window.reset();
    dm->MainWindow = dead;
    dm->AddHistory(hmProgramEvent, QStringLiteral("window gone"), QString(), QString(), QString());
    EXPECT_EQ(table()->RecordCount(), 2);
}

} // namespace
