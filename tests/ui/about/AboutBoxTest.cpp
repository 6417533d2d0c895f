// The About box: its layout, the version that it reads for the running executable, its links, and the two
// ways that end it.
#include "ui/about.h"

#include "app/DataUnit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

// Failures show QStrings as text.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Runs the box modally while step acts on it; a guard ends a box that step failed to end, so that a
// broken dialog fails the test instead of hanging it.
int runModal(TAboutBox &box, const std::function<void()> &step)
{
    QTimer::singleShot(0, &box, step);
    QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
    return box.exec();
}

} // namespace

TEST(AboutBox, WindowAndLayout)
{
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(359, 139));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

    ASSERT_NE(box.RzPanel1, nullptr);
    EXPECT_EQ(box.RzPanel1->geometry(), QRect(0, 0, 359, 103));
    ASSERT_NE(box.RzDialogButtons1, nullptr);
    EXPECT_EQ(box.RzDialogButtons1->geometry(), QRect(0, 103, 359, 36));

    struct Row
    {
        QLabel *label;
        const char *text;
        int left;
        int top;
        bool value;
    };
    const Row rows[] = {
        {box.RzLabel1, "Product Name: ", 8, 5, false},
        {box.RzLabel3, "Tarnwick", 106, 5, true},
        {box.RzLabel4, "Version: ", 8, 21, false},
        {box.RzLabel5, nullptr, 106, 21, true},
        {box.RzLabel8, "Site: ", 8, 37, false},
        {box.RzURLLabel2, TARNWICK_HOME_URL, 106, 37, true},
        {box.RzLabel9, "E-Mail: ", 8, 53, false},
        {box.RzURLLabel1, TARNWICK_CONTACT_EMAIL, 106, 53, true},
        {box.RzLabel2, nullptr, 8, 68, false},
        {box.RzLabel6, TARNWICK_NOTICE_1, 106, 68, true},
        {box.RzLabel7, TARNWICK_NOTICE_2, 106, 84, true},
    };
    for (const Row &row : rows) {
        ASSERT_NE(row.label, nullptr);
        const std::string name = row.label->objectName().toStdString();
        EXPECT_EQ(row.label->parentWidget(), box.RzPanel1) << name;
        EXPECT_EQ(row.label->pos(), QPoint(row.left, row.top)) << name;
        if (row.text) {
            EXPECT_EQ(row.label->text(), QString::fromUtf8(row.text)) << name;
        }
        EXPECT_FALSE(row.label->text().isEmpty()) << name;
        EXPECT_EQ(row.label->font().family(), QStringLiteral("Tahoma")) << name;
        EXPECT_EQ(row.label->font().pixelSize(), 13) << name;
        EXPECT_TRUE(row.label->font().bold()) << name;
        EXPECT_EQ(row.label->palette().color(QPalette::WindowText), row.value ? QColor(0, 0, 128) : QColor(Qt::black))
            << name;
        const bool link = row.label == box.RzURLLabel1 || row.label == box.RzURLLabel2;
        EXPECT_EQ(row.label->font().underline(), link) << name;
    }

    const QList<QAbstractButton *> buttons = box.RzDialogButtons1->buttons();
    ASSERT_EQ(buttons.size(), 1);
    auto *ok = qobject_cast<QPushButton *>(buttons.first());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(box.RzDialogButtons1->buttonRole(ok), QDialogButtonBox::AcceptRole);
    // Its picture is the style's OK picture by the time the box is on the screen.
    box.show();
    EXPECT_FALSE(ok->icon().isNull());
    EXPECT_EQ(ok->icon().pixmap(16).toImage(), box.style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
    box.hide();
}

TEST(AboutBox, CentredOnTheScreen)
{
    TAboutBox box;
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QPoint offset = box.geometry().center() - screen->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

// The design-time "3.0" never shows: the box reads the running executable's version when it is created.
TEST(AboutBox, ShowsTheRunningExecutablesVersion)
{
    TAboutBox box;
    EXPECT_EQ(box.RzLabel5->text(), QStringLiteral(TARNWICK_EXPECTED_VERSION));
    EXPECT_EQ(box.RzLabel5->text(), GetFileVersion(QCoreApplication::applicationFilePath()));
}

// The box that the main routine keeps hidden makes nothing until it is shown, and then is whole: the
// same controls, in the same places, with the version read.
TEST(AboutBox, MadeWhenShownIsTheSameOnceShown)
{
    TAboutBox now;
    TAboutBox later(nullptr, TAboutBox::TBuild::WhenShown);
    EXPECT_EQ(later.RzPanel1, nullptr);
    EXPECT_EQ(later.RzDialogButtons1, nullptr);
    EXPECT_EQ(later.size(), now.size());
    later.show();
    ASSERT_NE(later.RzLabel5, nullptr);
    ASSERT_NE(later.RzDialogButtons1, nullptr);
    EXPECT_EQ(later.RzLabel5->text(), GetFileVersion(QCoreApplication::applicationFilePath()));
    const QList<QWidget *> ours = later.findChildren<QWidget *>(), theirs = now.findChildren<QWidget *>();
    ASSERT_EQ(ours.size(), theirs.size());
    for (const QWidget *w : theirs) {
        if (w->objectName().isEmpty())
            continue;
        const QWidget *same = later.findChild<QWidget *>(w->objectName());
        ASSERT_NE(same, nullptr) << w->objectName().toStdString();
        EXPECT_EQ(same->geometry(), w->geometry()) << w->objectName().toStdString();
    }
    later.hide();
}

TEST(AboutBox, LinksOpenTheSiteAndANewMail)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    {
        TAboutBox box;
        box.show();
        QTest::mouseClick(box.RzURLLabel2, Qt::LeftButton);
        QTest::mouseClick(box.RzURLLabel1, Qt::LeftButton);
        QTest::mouseClick(box.RzLabel3, Qt::LeftButton); // not a link
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0], QUrl(QStringLiteral(TARNWICK_HOME_URL)));
    const QUrl mail = recorder.urls[1];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral(TARNWICK_CONTACT_EMAIL));
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral(TARNWICK_MAIL_SUBJECT));
}

TEST(AboutBox, EnterEndsItWithAccepted)
{
    TAboutBox box;
    const int result = runModal(box, [&box] {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
        QTest::keyClick(target, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(AboutBox, TheCloseBoxEndsIt)
{
    TAboutBox box;
    const int result = runModal(box, [&box] { box.close(); });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
}

#include "AboutBoxTest.moc"

namespace {

// Pixels of exactly rgb within rect of image (in the widget's logical pixels).
int countColour(const QImage &image, const QRect &rect, QRgb rgb)
{
    const qreal dpr = image.devicePixelRatio();
    const QRect device(qRound(rect.x() * dpr), qRound(rect.y() * dpr), qRound(rect.width() * dpr),
                       qRound(rect.height() * dpr));
    int n = 0;
    for (int y = qMax(0, device.top()); y <= qMin(image.height() - 1, device.bottom()); ++y)
        for (int x = qMax(0, device.left()); x <= qMin(image.width() - 1, device.right()); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

} // namespace

// What the shown box draws: every value and link in navy, every caption in black, in the Tahoma face,
// and each caption ends before the values' column begins.
TEST(AboutBox, ValuesAndLinksAreDrawnInNavyAndCaptionsInBlackWithoutOverlap)
{
    TAboutBox box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, 2000));
    const QImage shot = box.grab().toImage();
    const QRgb navy = qRgb(0, 0, 128);
    const QRgb black = qRgb(0, 0, 0);
    const QList<QLabel *> values{box.RzLabel3, box.RzLabel5, box.RzURLLabel2, box.RzURLLabel1, box.RzLabel6, box.RzLabel7};
    const QList<QLabel *> captions{box.RzLabel1, box.RzLabel4, box.RzLabel8, box.RzLabel9, box.RzLabel2};
    for (QLabel *label : values) {
        const QRect where(box.RzPanel1->mapTo(&box, label->geometry().topLeft()), label->size());
        EXPECT_GT(countColour(shot, where, navy), 10) << label->objectName().toStdString();
        EXPECT_EQ(countColour(shot, where, black), 0) << label->objectName().toStdString();
    }
    for (QLabel *label : captions) {
        // Up to the values' column: a caption's trailing blank may reach into it.
        QRect where(box.RzPanel1->mapTo(&box, label->geometry().topLeft()), label->size());
        where.setRight(box.RzPanel1->mapTo(&box, QPoint(105, 0)).x());
        EXPECT_GT(countColour(shot, where, black), 5) << label->objectName().toStdString();
        EXPECT_EQ(countColour(shot, where, navy), 0) << label->objectName().toStdString();
        // The caption's drawn text, trailing blank aside, ends left of the values' column.
        const int textEnd = 8 + label->fontMetrics().horizontalAdvance(label->text().trimmed());
        EXPECT_LT(textEnd, 106) << label->objectName().toStdString();
    }
    EXPECT_EQ(QFontInfo(box.RzLabel1->font()).family(), QStringLiteral("Tahoma"));
}
