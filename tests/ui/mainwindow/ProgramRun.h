#pragma once

#include "tests/support/SimServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;
class TProgramRecording;

namespace mainwindow_test {

// Processes events until cond holds or timeoutMs has passed; returns whether it holds.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000);

// Replaces the application's error display by a recorder while it lives.
class ErrorRecorder
{
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList messages;
};

// Acts once on each modal widget that becomes active while it lives (the login dialog, the
// confirmation, the About box): checks every 20 ms, for at most timeoutMs.
class ModalDriver : public QObject
{
public:
    using Action = std::function<void(QWidget *modal)>;
    explicit ModalDriver(Action action, int timeoutMs = 20000);

    int handled() const { return m_handled; }
    QStringList titles;

    // Actions for the usual answers.
    static void pressEnter(QWidget *modal);
    static void pressEscape(QWidget *modal);
    // The Yes button of a message box, whichever button is the default (Escape for anything else).
    static void clickYes(QWidget *modal);

private:
    void Tick();

    Action m_action;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_timeoutMs;
    QPointer<QWidget> m_last;
    int m_handled = 0;
};

// The program as app/program/main.cpp makes it: the data module, then the main window, shown, with
// the working directory given. Destroys both in the reverse order once the history display is idle.
class ProgramRun
{
public:
    // server: what TARNWICK_SERVER holds (empty: unset).
    explicit ProgramRun(const QString &workDir, const QString &server = QString(),
                        const QString &user = QStringLiteral("tester"), const QString &password = QStringLiteral("secret"));
    ~ProgramRun();

    // Clicks Connect and accepts the login dialog; true when the connection is open and its log line shown.
    bool connect();
    // Waits until every history entry written so far is in the log box.
    bool waitForLog(int timeoutMs = 10000);
    QStringList logLines() const;
    QList<int> logIcons() const;
    // Closes the main window as the user does (its close box).
    void close();
    // Records the program's readings into path, as the program does into its own file; the
    // recorder starts at the window's next paint.
    TProgramRecording *record(const QString &path);

private:
    QString m_previousDir;
    std::unique_ptr<TProgramRecording> m_recording;
};

// A folder of its own for one test, and a simulator that serves the tests' scenario.
struct SimFolder
{
    explicit SimFolder(const QStringList &extraSimArgs = {});
    QTemporaryDir dir;
    std::unique_ptr<testsupport::SimServer> sim;
    QString path() const { return dir.path(); }
    // The batches that the simulator received that read the process list.
    QStringList processQueries() const;
};

QString testScenario();

} // namespace mainwindow_test
