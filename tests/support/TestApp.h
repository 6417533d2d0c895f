#pragma once

#include <QApplication>

// One QApplication for the whole test program, made on first use and kept to the end: the widgets
// and timers that tests leave behind are torn down with the process, not in a static destructor.
inline QApplication *testApp()
{
    static int argc = 1;
    static char name[] = "tarnwick-tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}
