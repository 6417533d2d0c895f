// Where the system lacks Tahoma, the font system's early start takes the metric-compatible copy among
// fontconfig's own fonts, so that Qt lists it with the rest and loads nothing itself; the forms' face is
// the same copy either way.
#include "platform/widgets/StandInFonts.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

QString runProbe(const QStringList &arguments)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
                    QStringLiteral("/fontsystem_probe"),
                arguments);
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        probe.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(FontSystem, TheStandInFaceIsFontconfigsOwnBeforeQtListsItAndTheSameFaceAsQtLoadsItself)
{
    const QList<widgets::TStandInFace> faces = widgets::StandInFaces();
    ASSERT_FALSE(faces.isEmpty());
    if (faces.first().copies.isEmpty())
        GTEST_SKIP() << "no copy of Tahoma on this system (fonts-wine)";
    const QString file = faces.first().copies.first().first();

    // The program's start: fontconfig has the copy; Qt loaded no font of its own.
    EXPECT_EQ(runProbe({}), QStringLiteral("family=Tahoma file=%1 applicationFonts=0").arg(file));
    // Without the early start Qt loads both files itself and fontconfig gets the same regular face.
    EXPECT_EQ(runProbe({QStringLiteral("--qt-only")}), QStringLiteral("family=Tahoma file=%1 applicationFonts=2").arg(file));
}
