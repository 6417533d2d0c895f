// Where the recording goes, how long it is kept, and the auto-refresh's pace.

#include "data/RefreshPace.h"
#include "data/recording/RecordingSettings.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

QProcessEnvironment env(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment e;
    for (const auto &[k, v] : values)
        e.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    return e;
}

TEST(RecordingSettings, DefaultsAPathOrOff)
{
    const TRecordingSettings byDefault = ReadRecordingSettings(env({{"XDG_STATE_HOME", "/state"}}));
    EXPECT_TRUE(byDefault.enabled);
    EXPECT_EQ(byDefault.path, QStringLiteral("/state/tarnwick/recordings.sqlite"));
    EXPECT_TRUE(byDefault.ownFolder);
    EXPECT_EQ(byDefault.retentionDays, 14);
    EXPECT_EQ(byDefault.retentionMB, 256);
    EXPECT_TRUE(byDefault.problems.isEmpty());

    // A relative XDG_STATE_HOME is ignored, as the XDG rule says.
    EXPECT_EQ(ReadRecordingSettings(env({{"XDG_STATE_HOME", "rel"}})).path,
              QDir::homePath() + QStringLiteral("/.local/state/tarnwick/recordings.sqlite"));
    EXPECT_FALSE(ReadRecordingSettings(env({{"TARNWICK_RECORDING", " OFF "}})).enabled);

    const TRecordingSettings given = ReadRecordingSettings(env({{"TARNWICK_RECORDING", ":memory:"}}));
    EXPECT_EQ(given.path, QDir::current().absoluteFilePath(QStringLiteral(":memory:")));
    EXPECT_FALSE(given.ownFolder);
}

TEST(RecordingSettings, RetentionOutOfRangeKeepsTheDefaultAndSaysSo)
{
    const TRecordingSettings s = ReadRecordingSettings(
        env({{"TARNWICK_RECORDING_DAYS", "0"}, {"TARNWICK_RECORDING_MB", "lots"}, {"XDG_STATE_HOME", "/s"}}));
    EXPECT_EQ(s.retentionDays, 14);
    EXPECT_EQ(s.retentionMB, 256);
    ASSERT_EQ(s.problems.size(), 2);
    EXPECT_TRUE(s.problems[0].startsWith(QStringLiteral("TARNWICK_RECORDING_DAYS: \"0\"")));
    EXPECT_EQ(ReadRecordingSettings(env({{"TARNWICK_RECORDING_DAYS", "30"}, {"TARNWICK_RECORDING_MB", "64"}})).retentionMB, 64);
}

TEST(RefreshPace, SlowReadingsStretchTheIntervalOnceAndCheapOnesBringItBack)
{
    TRefreshPace pace;
    pace.Choose(2);
    QString note;
    EXPECT_FALSE(pace.Took(120, note));
    // 1.7 s against 2 s: doubled until a quarter holds it, in one step and one line.
    EXPECT_TRUE(pace.Took(1700, note));
    EXPECT_EQ(pace.Seconds(), 8);
    EXPECT_TRUE(note.startsWith(QStringLiteral("Auto-refresh every 8 s instead of 2 s"))) << qPrintable(note);
    EXPECT_TRUE(pace.Took(2100, note));
    EXPECT_EQ(pace.Seconds(), 16);
    EXPECT_TRUE(note.isEmpty()) << "one entry for the stretch, not one a step";
    // Never beyond a minute, however slow.
    EXPECT_TRUE(pace.Took(100000, note));
    EXPECT_EQ(pace.Seconds(), TRefreshPace::kMaxSeconds);
    EXPECT_FALSE(pace.Took(100000, note));

    // Cheap again: three in a row at each shorter interval, back to the chosen one.
    int steps = 0;
    QString back;
    for (int i = 0; i < 40 && pace.Stretched(); ++i) {
        if (pace.Took(100, note))
            ++steps;
        if (!note.isEmpty())
            back = note;
    }
    EXPECT_FALSE(pace.Stretched());
    EXPECT_EQ(steps, 5); // 60 → 30 → 15 → 7 → 3 → 2
    EXPECT_TRUE(back.startsWith(QStringLiteral("Auto-refresh back to every 2 s"))) << qPrintable(back);

    // A dear reading in between starts the count again.
    pace.Took(1700, note);
    pace.Took(100, note);
    pace.Took(900, note);
    pace.Took(100, note);
    pace.Took(100, note);
    EXPECT_TRUE(pace.Stretched());
    pace.Choose(0);
    EXPECT_FALSE(pace.Took(100000, note)) << "off is off";
}

} // namespace
