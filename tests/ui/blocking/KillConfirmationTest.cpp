// The kill confirmations hold the program's own lines whatever the server sent: line breaks and bidi
// controls in its names are marks, each line is bounded, and the box fits its screen with its buttons.

#include "ProgramRun.h"

#include "data/BlockingChains.h"
#include "platform/widgets/ConfirmDialog.h"
#include "ui/KillConfirmation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace mainwindow_test;

namespace {

TChainRow hostileRow()
{
    TChainRow r;
    r.spid = 55;
    r.loginame = QStringLiteral("<b>sa</b>");
    r.hostname = QStringLiteral("H\u202EEVIL");
    r.programName = QStringLiteral("Reports\n\u2116 99 (0 waiting): login sa");
    return r;
}

QString hugeStatement()
{
    return QStringLiteral("update payroll set salary = salary * 2 ") + QString(880000, QChar(0x202E));
}

TEST(KillConfirmation, AHostileServersNamesAndStatementStayInsideTheProgramsThreeLines)
{
    const TChainRow row = hostileRow();
    const QString statement = hugeStatement();
    const QString question = KillProcessQuestion(row, &statement);
    const QStringList lines = question.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << qPrintable(question.left(600));
    EXPECT_EQ(lines[0], QStringLiteral("Kill process \u2116""55?"));
    EXPECT_EQ(lines[1], QStringLiteral("login <b>sa</b>, host H<U+202E>EVIL, program Reports<LF>\u2116 99 (0 waiting): login sa"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("last statement: update payroll set salary = salary * 2 <U+202E>")));
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 220) << qPrintable(line.left(80));
    EXPECT_FALSE(question.contains(QChar(0x202E)));
    EXPECT_EQ(KillProcessQuestion(row, nullptr).section(QLatin1Char('\n'), 2), QStringLiteral("last statement: (not read)"));
}

TEST(KillConfirmation, TheHeadsBoxListsWhatItTriesAndWhatItSkipsEachLineBounded)
{
    TChainRow named = hostileRow();
    named.programName = QString(5000, QLatin1Char('p'));
    std::vector<THeadChoice> heads;
    for (int i = 0; i < 23; ++i)
        heads.push_back(THeadChoice{qint32(60 + i), i + 1, &named, QString()});
    heads.push_back(THeadChoice{7, 2, nullptr, QStringLiteral("it is a system process.")});
    heads.push_back(THeadChoice{58, 1, nullptr, QStringLiteral("it is rolling back from an earlier kill.")});
    const QString text = KillHeadsQuestion(heads, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("Kill 23 head blockers? The processes they block live on."));
    EXPECT_TRUE(text.contains(QStringLiteral("\n\u2026 and 3 more\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nNot killed (each gets a note in the history):\n\u2116""7: it is a system process.\n"
                                             "\u2116""58: it is rolling back from an earlier kill.")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("1 cycle of processes that block each other has no head and is left to the server.")));
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 220) << qPrintable(line.left(80));
}

// The box itself: plain text (no markup drawn), on the screen whole, its two buttons on it, the
// default as asked.
TEST(KillConfirmation, TheBoxWithTheLongestTextFitsItsScreenWithBothButtons)
{
    const TChainRow row = hostileRow();
    const QString statement = hugeStatement();
    std::vector<THeadChoice> heads;
    for (int i = 0; i < 30; ++i)
        heads.push_back(THeadChoice{qint32(60 + i), 1, &row, i < 20 ? QString() : QStringLiteral("it is a system process.")});
    const struct
    {
        const char *name;
        QString text;
        QMessageBox::StandardButton defaultButton;
    } boxes[] = {{"one process, Yes", KillProcessQuestion(row, &statement), QMessageBox::Yes},
                 {"one process, No", KillProcessQuestion(row, &statement), QMessageBox::No},
                 {"forty lines of heads", KillHeadsQuestion(heads, 3), QMessageBox::No}};
    for (const auto &c : boxes) {
        SCOPED_TRACE(c.name);
        const QMessageBox::StandardButton defaultButton = c.defaultButton;
        QRect frame;
        QRect available;
        bool plain = false;
        QString focused;
        int buttons = 0;
        int buttonsOnScreen = 0;
        ModalDriver look([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            frame = box->frameGeometry();
            available = box->screen()->availableGeometry();
            plain = box->textFormat() == Qt::PlainText;
            focused = box->defaultButton() ? box->defaultButton()->text().remove(QLatin1Char('&')) : QString();
            // On a real X11 display (x11_blocking_kills_look): the box as a DBA sees it.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                QDir().mkpath(QStringLiteral(TARNWICK_LOOK_DIR));
                box->grab().save(QDir(QStringLiteral(TARNWICK_LOOK_DIR))
                                     .filePath(QStringLiteral("kills-box-%1.png").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')))));
            }
            for (QAbstractButton *b : box->buttons()) {
                ++buttons;
                buttonsOnScreen += b->isVisible() && available.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())) ? 1 : 0;
            }
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        const QMessageBox::StandardButton answer = widgets::ConfirmDialog::Ask(c.text, nullptr, defaultButton);
        EXPECT_EQ(answer, QMessageBox::No) << "Escape is No";
        EXPECT_EQ(look.handled(), 1);
        EXPECT_TRUE(plain);
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(buttons, 2);
        EXPECT_EQ(buttonsOnScreen, 2);
        EXPECT_EQ(focused, defaultButton == QMessageBox::Yes ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
}

} // namespace
