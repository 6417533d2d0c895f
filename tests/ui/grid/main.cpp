#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // ctest sets the platform; this keeps test discovery and a run by hand off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
