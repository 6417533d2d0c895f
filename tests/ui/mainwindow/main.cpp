// The tests of the main window run on one QApplication, offscreen, with the program's settings kept
// in a folder of their own. Built with TARNWICK_TEST_ON_X11, they run on the X11 display that
// xvfb-run gives them instead, and never offscreen.
#include "platform/db/ProtocolPin.h"
#include "platform/login/ConnectDialog.h"
#include "platform/widgets/ErrorBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
#if defined(TARNWICK_TEST_ON_X11)
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X11 display: run under xvfb-run\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // The login dialog remembers user and server per user: never in the real user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The server list of the login dialog looks for servers on loopback only.
    qputenv("TARNWICK_BROWSE_ADDRESS", "127.0.0.1");
    qputenv("TARNWICK_BROWSE_PORT", "9");

    // As in the program: the protocol variable is in the environment before any thread logs in.
    db::PlaceProtocolVersion();
    QApplication app(argc, argv);
    // As in the program: an error that ends an event handler is shown in a message box.
    widgets::UseErrorBoxes();
    // and the data module's login prompt is the login dialog.
    db::UseConnectDialog();
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
