#include "platform/widgets/ErrorBox.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // ctest sets the platform; this keeps test discovery and a run by hand off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the program: an error that ends an event handler is shown in a message box.
    widgets::UseErrorBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
