// The least a Qt Widgets program does to put a window on the screen: the yardstick of the start-up
// benchmark. The same size as the program's main window, so that both ask the server for alike.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(746, 459);
    window.show();
    return QApplication::exec();
}
