#pragma once

#include "data/DModule.h"
#include "platform/widgets/Form.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class TMSConnectForm;
}

// One history entry as the table holds it.
struct HistoryEntry
{
    int type = 0;
    QString text, user, server, database;
};

// Stands in for the main window: records each notification in order and, like RefreshForm, requeries
// the process list on every refresh notification.
class MainWindowStub : public widgets::TForm
{
public:
    QStringList events;
    bool requery = true;

protected:
    void WndProc(TMessage &message) override;
};

// Replaces the message box of the default error display by a list.
struct ErrorRecorder
{
    QStringList shown;
    ErrorRecorder();
    ~ErrorRecorder();
};

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a simulator and then the data module, which reads TARNWICK_SERVER/USER/PASSWORD now.
    void start(const QStringList &simArgs, const QString &user = QStringLiteral("sa"),
               const QString &password = QString(), bool withBrowser = false);
    void startModule(const QString &server, const QString &user, const QString &password);

    // Runs steps inside the next showing of the login dialog.
    void inDialog(std::function<void(db::TMSConnectForm *)> steps);
    // Types the password (and, when given, user and server) and presses Connect, attempts times.
    void loginWith(const QString &password, int attempts = 1, const QString &user = QString(),
                   const QString &server = QString());
    // DM->Connect() as the main window's Connect button runs it: errors go to the error display.
    // True when it ended normally.
    bool connectAsButton();

    std::vector<HistoryEntry> history() const;
    QString historyDump() const;

    std::unique_ptr<testsupport::SimServer> sim;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<MainWindowStub> window;
    std::unique_ptr<ErrorRecorder> errors;
};

// Whether a library of that path is mapped into this process.
bool libraryMapped(const QString &path);
