// What the login dialog of the running program offers: a server or user given from outside
// (TARNWICK_SERVER, TARNWICK_USER) wins over the remembered ones, and blanks around a typed server
// name are no part of it.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/login/ConnectDialog.h"
#include "platform/login/ConnectForm.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace mainwindow_test;

namespace {

struct Offered
{
    QString user;
    QString server;
};

// Clicks Connect; the dialog's fields are read, edited by edit, and Enter is pressed.
Offered connectThroughDialog(const std::function<void(db::TMSConnectForm *)> &edit = {})
{
    Offered offered;
    ModalDriver driver([&](QWidget *modal) {
        if (auto *form = qobject_cast<db::TMSConnectForm *>(modal)) {
            offered.user = form->UsernameEdit()->text();
            offered.server = form->ServerComboBox()->currentText();
            if (edit)
                edit(form);
        }
        ModalDriver::pressEnter(modal);
    });
    MainFRM->BtnConnect->click();
    EXPECT_EQ(driver.handled(), 1);
    return offered;
}

} // namespace

TEST(LoginSettings, AServerAndUserGivenFromOutsideWinOverTheRememberedOnes)
{
    SimFolder folder;
    ErrorRecorder errors;
    const QString server = folder.sim->serverName();
    struct Case
    {
        const char *name;
        bool serverGiven;       // TARNWICK_SERVER names the simulator
        QString rememberedServer;
        QString expectedServer;
    };
    const Case cases[] = {
        // The last login went to another server: the one given now is offered all the same.
        {"given server wins", true, QStringLiteral("127.0.0.1,9"), server},
        // Nothing given: the remembered server fills the field.
        {"remembered fills what is not given", false, server, server},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(folder.path(), c.serverGiven ? server : QString(), QStringLiteral("tester"));
        db::TMSConnectDialog::Remember(QStringLiteral("someone_else"), c.rememberedServer);
        const Offered offered = connectThroughDialog();
        EXPECT_EQ(offered.server, c.expectedServer);
        EXPECT_EQ(offered.user, QStringLiteral("tester")) << "TARNWICK_USER wins over the remembered user";
        EXPECT_TRUE(DM->Connected) << "the first attempt logs in: the given password stayed with the given user";
        ASSERT_TRUE(run.waitForLog());
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST(LoginSettings, BlanksAroundATypedServerNameAreDroppedBeforeItIsChecked)
{
    SimFolder folder;
    ErrorRecorder errors;
    const QString server = folder.sim->serverName();
    ProgramRun run(folder.path(), server);
    connectThroughDialog([&](db::TMSConnectForm *form) {
        form->ServerComboBox()->setEditText(QStringLiteral("  ") + server + QStringLiteral(" \t"));
    });
    EXPECT_TRUE(DM->Connected) << "no attempt is lost to the blanks";
    EXPECT_EQ(DM->ServerName, server);
    ASSERT_TRUE(run.waitForLog());
    EXPECT_TRUE(run.logLines().last().contains(QStringLiteral("Connected to ") + server + QStringLiteral(". User ")))
        << qPrintable(run.logLines().last());
    EXPECT_EQ(db::TMSConnectDialog::Remembered().Server.value_or(QString()), server);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}
