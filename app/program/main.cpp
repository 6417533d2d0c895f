// The program's main routine: the data module, the main window and the About box, in that order,
// then the message loop until the main window closes; destruction runs in the reverse order.
#include "CommandLine.h"
#include "EndOnSignal.h"
#include "UnattendedClose.h"
#include "app/MessageUnit.h"
#include "data/DModule.h"
#include "data/ServerWatch.h"
#include "platform/db/DriverThread.h"
#include "platform/db/ProtocolPin.h"
#include "platform/login/ConnectDialog.h"
#include "data/recording/ProgramRecording.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/BesideThread.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/FileSizeLimit.h"
#include "platform/vcl/HeapArenas.h"
#include "platform/vcl/SessionBus.h"
#include "platform/vcl/Thread.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/FontSystem.h"
#include "platform/widgets/FormStyle.h"
#include "ui/FormFont.h"
#include "ui/ImageLists.h"
#include "ui/MainForm.h"
#include "ui/about.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The Servers page's watches give up their waits at once when the window goes, but a driver call
// they (or the window's Cancel) abandoned may still run inside the driver, on a server that does not
// answer, until its socket gives up: it is not waited for, and the process ends without the static
// destructors that the driver could still need.
int EndOfRun(int rc)
{
    // A run that a signal ended ends by that signal, as its sender expects.
    TEndOnSignal::EndAsSignalled();
    if (TServerWatch::RunningCount() > 0 || db::TDriverThread::RetiredRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

// The application's style and names: the desktop's style, whose tool bars no longer load every
// image-format plugin to get the picture of a button that is hidden until a bar is too short; the
// names the settings and error boxes go by; the menu entry that the packages install, so that a
// desktop shows the window as its own.
void NameTheApplication()
{
    QApplication::setStyle(new widgets::TFormStyle);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tarnwick"));
}

// What waits until the loop runs, over the shown window.
void OnceTheLoopRuns()
{
    // A setting that could not be taken is said once.
    if (!DM->SettingProblems.isEmpty()) {
        QTimer::singleShot(0, MainFRM, [] {
            vcl::Application()->HandleException(std::make_exception_ptr(vcl::Exception(DM->SettingProblems.join(QLatin1Char('\n')))));
        });
    }
    // The same icon as the menu entry's: the theme's where the desktop has one, else the copy built in.
    // It is looked up once the loop runs: the theme's index is read whole and the picture drawn at
    // every size a window manager may ask for, which would otherwise hold the window back from the
    // screen by a third of the time it takes to appear.
    QTimer::singleShot(0, MainFRM, [] {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarnwick"), QIcon(QStringLiteral(":/tarnwick.svg"))));
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // The Servers page watches each server on a thread of its own: the threads share two heap arenas
    // instead of one each (bench/fleet/RESULTS.md), set before the first of them starts.
    vcl::ShareHeapArenas();
    // Logins pin FreeTDS's protocol variable: it is put in the environment now, while no other
    // thread reads it, so that no login of a watch adds it under the window's thread.
    db::PlaceProtocolVersion();
    // --help and --version answer before anything else starts, without a display.
    const TCommandLine options = ReadCommandLine(argc, argv, stdout);
    if (options.ExitNow)
        return *options.ExitNow;
    if (options.InDataFolder)
        EnterDataFolder(stderr);
    // Where no session bus can be found, libdbus would fork the whole process to look for one; it is
    // told so for its first connection instead (while this is the only thread that reads the
    // environment), and the environment is as it was again before the loop runs.
    vcl::TSessionBusLookup sessionBusLookup;
    // A file size limit reached by the recording stops the recording, not the program.
    vcl::WritesPastFileSizeLimitFail();
    // The two messages were registered by MessageUnit at program initialization.
    // The font system reads its configuration and caches meanwhile: the application object uses no
    // font, and the first one is looked up below.
    vcl::TBesideThread fontSystem(&widgets::StartFontSystem);
    QApplication app(argc, argv);
    // An error that ends an event handler is shown in a message box.
    widgets::UseErrorBoxes();
    // The data module's login prompt is the login dialog.
    db::UseConnectDialog();
    // While the fonts load below, the window's pictures are read on a thread of their own (they need
    // no font); the main window takes them from there.
    std::unique_ptr<ImageLists::TReadAhead> pictures = ImageLists::ReadPicturesAhead();
    NameTheApplication();
    // Qt's accessibility bridge connects to the desktop's session bus when the first widget gets a
    // text, and the window waits for it: where no bus is named, libdbus first tries to have one
    // started. Asked for here, on a thread of its own, the connection is settled while the fonts load.
    vcl::TBesideThread sessionBus([] { QDBusConnection::sessionBus(); });

    // One face for every window, the login dialog and the message boxes too: the forms' own.
    fontSystem.Join();
    QApplication::setFont(FormFont());

    DM = new TDM;
    // Every reading is recorded from the first on; the recorder's thread, its database library and
    // the file are opened once the window has been drawn (TMainFRM::SetRecording).
    auto recording = std::make_unique<TProgramRecording>(DM, QStringLiteral(TARNWICK_PROGRAM_VERSION));
    MainFRM = new TMainFRM;
    MainFRM->SetRecording(recording->Recorder(), recording->Readings());
    pictures.reset();
    MainFRM->show();
    // One About box stays hidden for the whole run; the About command makes one of its own each time.
    // The hidden one makes its controls only if it is ever shown.
    AboutBox = new TAboutBox(nullptr, TAboutBox::TBuild::WhenShown);
    OnceTheLoopRuns();
    // SIGTERM, SIGHUP and SIGINT close the window as its close box does, within a bound.
    TEndOnSignal endOnSignal(&CloseMainWindowUnattended);

    sessionBus.Join();
    sessionBusLookup.Restore();
    const int rc = QApplication::exec();

    // Steps still waiting for the main thread are never run once the loop has ended.
    vcl::TThread::ShutDown();
    delete AboutBox;
    AboutBox = nullptr;
    delete MainFRM;
    // What is left of the recording is written, and the run ended, while the data module still exists.
    recording.reset();
    delete DM;
    return EndOfRun(rc);
}
