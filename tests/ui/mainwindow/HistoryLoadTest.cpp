// The history display under load: a burst of entries, each with its own worker, all reach the log box.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/VirtualTable.h"
#include "platform/vcl/Thread.h"
#include "platform/widgets/DateTimeText.h"
#include "platform/widgets/ImageComboBox.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace mainwindow_test;

namespace {

#if defined(__SANITIZE_THREAD__)
#define TARNWICK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNWICK_UNDER_TSAN 1
#endif
#endif

// Every entry of the burst holds a worker of its own until the main thread is free. ThreadSanitizer
// tracks at most 8,128 threads at once and dies beyond, so under it the burst is 5,000 entries:
// still thousands of workers waiting on the main thread at the same time.
#ifdef TARNWICK_UNDER_TSAN
constexpr int kEntries = 5000;
#else
constexpr int kEntries = 10000;
#endif

} // namespace

TEST(HistoryDisplay, TenThousandEntriesInOneBurstAllReachTheLogBoxOnceOldestFirst)
{
    QTemporaryDir dir;
    ErrorRecorder errors;
    ProgramRun run(dir.path());
    for (int i = 0; i < kEntries; ++i)
        DM->AddHistory(i % 5, QStringLiteral("entry %1").arg(i), QString(), QString(), QString());
    // The workers only wait: nothing is shown before the main thread is free again.
    EXPECT_EQ(MainFRM->RzImageComboBox1->count(), 0);

    ASSERT_TRUE(run.waitForLog(120000)) << MainFRM->RzImageComboBox1->count() << " of " << kEntries;
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.first());
    EXPECT_EQ(vcl::TThread::RunningCount(), 0);

    const QStringList lines = run.logLines();
    const QList<int> icons = run.logIcons();
    ASSERT_EQ(lines.size(), kEntries);
    const int iconOfType[] = {0, 0, 1, 2, 3};
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_TRUE(lines.at(i).endsWith(QStringLiteral(", entry %1").arg(i))) << i << ": " << qPrintable(lines.at(i));
        ASSERT_EQ(icons.at(i), iconOfType[i % 5]) << i;
        ASSERT_EQ(MainFRM->RzImageComboBox1->ItemIndentLevel(i), 1);
    }
    EXPECT_EQ(MainFRM->RzImageComboBox1->currentIndex(), kEntries - 1);
    DM->HistoryTable->SetFiltered(true);
    EXPECT_EQ(DM->HistoryTable->RecordCount(), 0) << "every entry is marked as shown";
    DM->HistoryTable->SetFiltered(false);
}

TEST(HistoryDisplay, TwoEqualLinesInOneSecondAreBothAddedAndTheEarlierIsSelected)
{
    QTemporaryDir dir;
    ProgramRun run(dir.path());
    // Written within one second, unless the clock turns a second between the two (then try again).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int before = MainFRM->RzImageComboBox1->count();
        DM->AddHistory(hmProgramEvent, QStringLiteral("Same text"), QString(), QString(), QString());
        DM->AddHistory(hmProgramEvent, QStringLiteral("SAME TEXT"), QString(), QString(), QString());
        ASSERT_TRUE(run.waitForLog());
        const QStringList lines = run.logLines();
        if (lines.at(before).left(lines.at(before).indexOf(QLatin1Char(',')))
            != lines.at(before + 1).left(lines.at(before + 1).indexOf(QLatin1Char(','))))
            continue;
        EXPECT_EQ(lines.size(), before + 2);
        EXPECT_EQ(MainFRM->RzImageComboBox1->currentIndex(), before);
        return;
    }
    FAIL() << "the clock never stood still for two entries";
}

// The line carries the time at which the entry was written; at midnight to the second, no time at all.
TEST(HistoryDisplay, ALineReadsDateTimeAndTextWithoutATimeAtMidnight)
{
    QTemporaryDir dir;
    ErrorRecorder errors;
    ProgramRun run(dir.path());
    const QDate day(2026, 3, 14);
    struct Case
    {
        QTime written;
        QString expected;
    };
    const Case cases[] = {
        {QTime(0, 0, 0), widgets::ShortDateText(day) + QStringLiteral(", entry")},
        {QTime(0, 0, 1), widgets::ShortDateText(day) + QLatin1Char(' ') + widgets::LongTimeText(QTime(0, 0, 1)) + QStringLiteral(", entry")},
        {QTime(13, 5, 9), widgets::ShortDateText(day) + QLatin1Char(' ') + widgets::LongTimeText(QTime(13, 5, 9)) + QStringLiteral(", entry")},
    };
    for (const Case &c : cases) {
        const int before = MainFRM->RzImageComboBox1->count();
        DM->AddHistory(hmProgramEvent, QStringLiteral("entry"), QString(), QString(), QString());
        // The entry is still unshown: give it the time of writing under test before its step runs.
        DM->HistoryTable->Last();
        DM->HistoryTable->Edit();
        DM->HistoryTable->FieldByName(HistoryField::DateTime).SetAsDateTime(QDateTime(day, c.written));
        DM->HistoryTable->Post();
        ASSERT_TRUE(run.waitForLog());
        ASSERT_EQ(MainFRM->RzImageComboBox1->count(), before + 1);
        EXPECT_EQ(MainFRM->RzImageComboBox1->itemText(before), c.expected);
    }
    EXPECT_TRUE(errors.messages.isEmpty());
}
