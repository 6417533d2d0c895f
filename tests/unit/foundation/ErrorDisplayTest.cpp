#include "tests/support/TestApp.h"

#include "platform/db/DatabaseError.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Recorder
{
    std::vector<QString> shown;
    Recorder()
    {
        vcl::Application()->setErrorDisplay([this](const QString &t) { shown.push_back(t); });
    }
    ~Recorder() { vcl::Application()->setErrorDisplay({}); }
};

TEST(ErrorDisplay, ShowsTheTextOfEveryKindOfErrorOnce)
{
    testApp();
    Recorder rec;
    vcl::Application()->guard([] { throw vcl::Exception(QStringLiteral("Кириллица и 中文")); });
    vcl::Application()->guard([] { throw db::EDatabaseError(QStringLiteral("database")); });
    vcl::Application()->guard([] { throw std::runtime_error("standard"); });
    vcl::Application()->guard([] { throw 42; });
    ASSERT_EQ(rec.shown.size(), 4u);
    EXPECT_EQ(rec.shown[0], QStringLiteral("Кириллица и 中文"));
    EXPECT_EQ(rec.shown[1], QStringLiteral("database"));
    EXPECT_EQ(rec.shown[2], QStringLiteral("standard"));
    EXPECT_FALSE(rec.shown[3].isEmpty());
}

TEST(ErrorDisplay, SilentAbortShowsNothing)
{
    testApp();
    Recorder rec;
    vcl::Application()->guard([] { vcl::Abort(); });
    EXPECT_TRUE(rec.shown.empty());
}

TEST(ErrorDisplay, AFailingDisplayDoesNotEscape)
{
    testApp();
    vcl::Application()->setErrorDisplay([](const QString &) { throw std::runtime_error("display broke"); });
    EXPECT_NO_THROW(vcl::Application()->guard([] { throw vcl::Exception(QStringLiteral("x")); }));
    vcl::Application()->setErrorDisplay({});
}

TEST(ErrorDisplay, HandlerWrapperRunsThroughTheGuard)
{
    testApp();
    Recorder rec;
    int calls = 0;
    auto slot = vcl::handler([&] {
        ++calls;
        throw vcl::Exception(QStringLiteral("from a slot"));
    });
    slot();
    slot(true); // slots may receive the signal's arguments
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rec.shown.size(), 2u);
}

} // namespace
