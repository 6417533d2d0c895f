#include "tests/support/TestApp.h"

#include "platform/vcl/Application.h"
#include "platform/widgets/Form.h"
#include "platform/vcl/Exceptions.h"
#include "platform/win/Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RecordingForm : public widgets::TForm
{
public:
    std::vector<UINT> received;
    bool throwOnMessage = false;
    std::function<void()> onMessage;

protected:
    void WndProc(TMessage &message) override
    {
        widgets::TForm::WndProc(message);
        received.push_back(message.Msg);
        if (onMessage)
            onMessage();
        if (throwOnMessage)
            throw vcl::Exception(QStringLiteral("handler failed"));
    }
};

TEST(Messages, SameNameGivesSameNumberAndNamesDiffer)
{
    testApp();
    const UINT history = RegisterWindowMessageA("MSG_HISTORY_CHANGE");
    const UINT refresh = RegisterWindowMessageA("MSG_REFRESH_FORM");
    EXPECT_NE(history, 0u);
    EXPECT_NE(refresh, 0u);
    EXPECT_NE(history, refresh);
    EXPECT_EQ(history, RegisterWindowMessageA("MSG_HISTORY_CHANGE"));
    // Windows compares registered names without regard to case.
    EXPECT_EQ(refresh, RegisterWindowMessageA("msg_refresh_form"));
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(Messages, SendToLocalWindowIsSynchronous)
{
    testApp();
    RecordingForm form;
    const UINT msg = RegisterWindowMessageA("TARNWICK_TEST_SYNC");
    bool inside = false;
    form.onMessage = [&] { inside = true; };
    SendMessageA(form.Handle(), msg, 0, 0);
    EXPECT_TRUE(inside) << "the send returns only after the window handled the message";
    ASSERT_EQ(form.received.size(), 1u);
    EXPECT_EQ(form.received.front(), msg);
}

TEST(Messages, SendToZeroOrDeadHandleDoesNothing)
{
    testApp();
    const UINT msg = RegisterWindowMessageA("TARNWICK_TEST_DEAD");
    EXPECT_EQ(SendMessageA(nullptr, msg, 0, 0), 0);
    HWND dead = nullptr;
    {
        RecordingForm form;
        dead = form.Handle();
    }
    // The window left the registry when it was destroyed: nothing is called, nothing crashes.
    EXPECT_EQ(SendMessageA(dead, msg, 0, 0), 0);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(quintptr(0x7fffffff)), msg, 0, 0), 0);
}

TEST(Messages, HandlerErrorIsShownAndDoesNotReachTheSender)
{
    testApp();
    std::vector<QString> shown;
    vcl::Application()->setErrorDisplay([&](const QString &text) { shown.push_back(text); });
    RecordingForm form;
    form.throwOnMessage = true;
    const UINT msg = RegisterWindowMessageA("TARNWICK_TEST_THROW");
    EXPECT_NO_THROW(SendMessageA(form.Handle(), msg, 0, 0));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), QStringLiteral("handler failed"));
    vcl::Application()->setErrorDisplay({});
}

TEST(Messages, HandleIsStableAndUniquePerWindow)
{
    testApp();
    RecordingForm a;
    RecordingForm b;
    EXPECT_NE(a.Handle(), nullptr);
    EXPECT_EQ(a.Handle(), a.Handle());
    EXPECT_NE(a.Handle(), b.Handle());
}

} // namespace
