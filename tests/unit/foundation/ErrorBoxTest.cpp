#include "tests/support/TestApp.h"

#include "platform/widgets/ErrorBox.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

QString manyMessages(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Message %1 of %2.").arg(i).arg(count);
    return lines.join(u'\n');
}

TEST(ErrorBox, TenThousandMessagesScrollInsideTheScreenWithTheOkButtonOnIt)
{
    testApp();
    const QString text = manyMessages(10000);
    ASSERT_TRUE(widgets::TErrorBox::IsLong(text));
    EXPECT_FALSE(widgets::TErrorBox::IsLong(QStringLiteral("Login failed for user 'sa'.")));

    widgets::TErrorBox box(QStringLiteral("Tarnwick"), text);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, 2000));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(box.frameGeometry())) << "box " << box.frameGeometry().height() << " in " << area.height();
    const QRect ok(box.OkButton()->mapToGlobal(QPoint(0, 0)), box.OkButton()->size());
    EXPECT_TRUE(area.contains(ok));
    EXPECT_TRUE(box.OkButton()->isVisible());
    // Every message is there, to be scrolled to.
    EXPECT_EQ(box.TextView()->toPlainText(), text);
    EXPECT_GT(box.TextView()->verticalScrollBar()->maximum(), 0);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
}

} // namespace
