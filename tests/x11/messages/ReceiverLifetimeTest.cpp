// The receiver of messages from other processes lives exactly as long as its application object:
// freed with it (nothing for the leak checker), and installed afresh for the next one in the same
// process, so that its windows hear other processes again.
#include "platform/widgets/Form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>

namespace {

class Recorder : public widgets::TForm
{
public:
    UINT awaited = 0;
    int heard = 0;

protected:
    void WndProc(TMessage &message) override
    {
        if (message.Msg == awaited)
            ++heard;
        TForm::WndProc(message);
    }
};

// One application object with one window, which another process sends a registered message to.
bool heardFromAnotherProcess(int round)
{
    int argc = 1;
    char name[] = "x11_receiver_lifetime_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Recorder window;
    window.awaited = RegisterWindowMessageA("TARNWICK_TEST_RECEIVER_LIFETIME");
    window.show();
    const auto id = reinterpret_cast<quintptr>(window.Handle());

    QProcess sender;
    sender.start(QStringLiteral(SEND_MESSAGE),
                 {QString::number(id), QStringLiteral("TARNWICK_TEST_RECEIVER_LIFETIME")});
    EXPECT_TRUE(sender.waitForFinished(10000)) << "round " << round;
    EXPECT_EQ(sender.exitCode(), 0) << "round " << round << ": " << sender.readAllStandardError().constData();
    QDeadlineTimer deadline(5000);
    while (window.heard == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return window.heard == 1;
}

} // namespace

TEST(CrossProcessReceiver, EachApplicationObjectInTurnHearsOtherProcesses)
{
    EXPECT_TRUE(heardFromAnotherProcess(1));
    EXPECT_TRUE(heardFromAnotherProcess(2));
}
