// The program's connection in a process of the tests' own, for what only another process can show:
// what a login leaves behind when it is killed, and what of the password stays in the memory of a
// program that has logged in and out. It reads the password from its standard input, as a user
// types it, and says on its standard output how far it has come.
//
//   login_probe kill SERVER USER [CAFILE]   logs in (and hangs there, against a silent server)
//   login_probe memory SERVER USER [CAFILE] logs in through the login dialog, runs the process
//                                           query, disconnects, says "ready" and waits for "quit"
//   login_probe again SERVER USER           the same, then shows the dialog again twice: for the
//                                           same user (says "offered " and the field as shown, and
//                                           logs in with it untouched) and for another one
//                                           remembered (says "another " and the field, then
//                                           cancels; "kept N": the password's length after)
//   login_probe fleet SERVER USER           the Servers page's way without a secret store: the
//                                           password kept for the run by the fleet, a login and two
//                                           readings with it, then "ready"
#include "data/DModule.h"
#include "data/Fleet.h"
#include "platform/db/LoginPrompt.h"
#include "platform/db/MSConnection.h"
#include "platform/db/Secret.h"
#include "platform/login/ConnectDialog.h"
#include "platform/login/ConnectForm.h"
#include "platform/vcl/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace {

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void waitForQuit()
{
    char c = 0;
    while (::read(0, &c, 1) == 1 && c != 'q') {
    }
}

// The password as typed: read into a buffer of the probe's own and overwritten once used.
struct TTyped
{
    char line[256] = {};
    size_t size = 0;
    ~TTyped() { db::WipeBytes(line, sizeof line); }
};

// Byte by byte from the file descriptor: a buffered stream would keep a copy of its own.
bool readPassword(TTyped &typed)
{
    char c = 0;
    while (typed.size + 1 < sizeof typed.line && ::read(0, &c, 1) == 1 && c != '\n')
        typed.line[typed.size++] = c;
    c = 0;
    typed.line[typed.size] = 0;
    return typed.size > 0;
}

int killMode(const QString &server, const QString &user, const QString &caFile, TTyped &typed)
{
    db::TMSConnection connection;
    connection.SetServer(server);
    connection.SetUsername(user);
    QString text = QString::fromUtf8(typed.line, qsizetype(typed.size));
    connection.SetPassword(text);
    db::WipeText(text);
    connection.SetLoginPrompt(false);
    connection.SetLoginTimeout(60);
    if (!caFile.isEmpty()) {
        connection.SetEncryption(db::TEncryption::Require);
        connection.SetCaFile(caFile);
    }
    say("logging in");
    vcl::Application()->guard([&] { connection.DoConnect(); });
    say("login ended");
    return 0;
}

// One Connect through the dialog, with steps run on its form once it shows.
void connectThroughDialog(TDM &dm, const std::function<void(db::TMSConnectForm *)> &steps)
{
    QTimer watch;
    watch.callOnTimeout([&] {
        auto *form = qobject_cast<db::TMSConnectForm *>(QApplication::activeModalWidget());
        if (!form)
            return;
        watch.stop();
        steps(form);
    });
    watch.start(20);
    vcl::Application()->guard([&] { dm.Connect(); });
}

void sayField(const char *what, const db::TMSConnectForm *form)
{
    std::printf("%s%s\n", what, qPrintable(form->PasswordEdit()->displayText()));
    std::fflush(stdout);
}

// The dialog shown again after a Disconnect: for the same user the password is offered (and logs
// in untouched), for another user remembered it is not, and a cancel gives it back.
bool showAgain(TDM &dm, const QString &server)
{
    connectThroughDialog(dm, [](db::TMSConnectForm *form) {
        sayField("offered ", form);
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    if (!dm.Connected)
        return false;
    vcl::Application()->guard([&] { dm.Disconnect(); });
    db::TMSConnectDialog::Remember(QStringLiteral("another"), server);
    connectThroughDialog(dm, [](db::TMSConnectForm *form) {
        sayField("another ", form);
        QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    });
    std::printf("kept %lld\n", static_cast<long long>(dm.MainConnection->Password().Size()));
    std::fflush(stdout);
    return !dm.Connected;
}

// The user's way: the password typed into the dialog's field, key by key, then Connect.
int memoryMode(const QString &server, const QString &user, TTyped &typed, bool again)
{
    vcl::Application()->setErrorDisplay([](const QString &message) { std::fprintf(stderr, "box: %s\n", qPrintable(message)); });
    db::UseConnectDialog();
    db::TMSConnectDialog::Forget();
    TDM dm;
    dm.MainConnection->SetServer(server);
    dm.MainConnection->SetUsername(user);
    connectThroughDialog(dm, [&](db::TMSConnectForm *form) {
        for (size_t i = 0; i < typed.size; ++i)
            QTest::keyClick(form->PasswordEdit(), typed.line[i]);
        db::WipeBytes(typed.line, sizeof typed.line);
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    if (!dm.Connected) {
        say("not connected");
        return 1;
    }
    vcl::Application()->guard([&] { dm.Disconnect(); });
    if (again && !showAgain(dm, server)) {
        say("not connected");
        return 1;
    }
    QCoreApplication::processEvents();
    say("ready");
    waitForQuit();
    return 0;
}

int fleetMode(const QString &server, const QString &user, TTyped &typed)
{
    TFleet fleet(TWatchSettings{}, QString());
    fleet.SetIntervalMs(200);
    QString text = QString::fromUtf8(typed.line, qsizetype(typed.size));
    db::TSecret password(text);
    db::WipeText(text);
    db::WipeBytes(typed.line, sizeof typed.line);
    QString why;
    const int id = fleet.Add({server, TFleetAuth::Sql, user, {}}, password, &why);
    password.Clear();
    int readings = 0;
    QObject::connect(&fleet, &TFleet::StatusChanged, [&](int changed) {
        if (changed == id && fleet.Entry(id)->Status.HasFigures)
            ++readings;
    });
    QElapsedTimer clock;
    clock.start();
    while (id && readings < 2 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (readings < 2) {
        std::fprintf(stderr, "%s\n", qPrintable(id ? fleet.Entry(id)->Status.Reason : why));
        say("not connected");
        return 1;
    }
    say("ready");
    waitForQuit();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(Q_OS_LINUX)
    // The test reads this process's memory, as a debugger's core of it would.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick probe"));
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString user = QString::fromLocal8Bit(argv[3]);
    const QString caFile = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if (!caFile.isEmpty()) {
        qputenv("TARNWICK_ENCRYPT", "require");
        qputenv("TARNWICK_CA_FILE", caFile.toLocal8Bit());
    }
    // Given from outside, so that nothing a dialog remembers takes their place; the user name only
    // where the dialog is not shown again for another user it remembers.
    qputenv("TARNWICK_SERVER", server.toLocal8Bit());
    if (mode != "again")
        qputenv("TARNWICK_USER", user.toLocal8Bit());
    TTyped typed;
    if (!readPassword(typed))
        return 2;
    if (mode == "kill")
        return killMode(server, user, caFile, typed);
    if (mode == "fleet")
        return fleetMode(server, user, typed);
    if (mode == "memory" || mode == "again")
        return memoryMode(server, user, typed, mode == "again");
    return 2;
}
