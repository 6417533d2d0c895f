#include "tests/support/TestApp.h"

#include "platform/login/ConnectDialog.h"
#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

struct ErrorRecorder
{
    QStringList shown;
    ErrorRecorder()
    {
        vcl::Application()->setErrorDisplay([this](const QString &t) { shown << t; });
    }
    ~ErrorRecorder() { vcl::Application()->setErrorDisplay({}); }
};

class ConnectDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        db::TMSConnectDialog::Forget();
        dialog.SetLabelSet(db::TMSConnectDialog::lsRussian);
        dialog.SetServerListSources({[this] {
                                         ++networkAsked;
                                         return QStringList{"zeta,1500", "alpha\\SQL"};
                                     },
                                     [this] {
                                         ++aliasesAsked;
                                         return QStringList{"prod", "x}Driver=/nonexistent/evil.so"};
                                     }});
        connection.SetConnectDialog(&dialog);
        connection.SetUsername("sa");
        connection.SetPassword("secret");
        connection.SetServer("127.0.0.1,1433");
        connection.OnError = [this](QObject *, db::EMSError &e, bool &) { errors << e.Message(); };
    }
    void TearDown() override { db::TMSConnectDialog::Forget(); }

    // Runs steps inside the dialog's own modal loop, then Execute's result.
    bool execute(std::function<void(db::TMSConnectForm *)> steps)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            db::TMSConnectForm *form = dialog.Form();
            if (!form) {
                ADD_FAILURE() << "no dialog shown";
                return;
            }
            steps(form);
            if (form->isVisible())
                form->reject(); // a step that forgot to end the dialog must not hang the test
        });
        const bool result = dialog.Execute(&connection);
        EXPECT_TRUE(ran);
        return result;
    }

    db::TMSConnectDialog dialog;
    db::TMSConnection connection;
    QStringList errors;
    int networkAsked = 0;
    int aliasesAsked = 0;
};

TEST_F(ConnectDialogTest, LooksAsTheProgramsLoginDialog)
{
    execute([](db::TMSConnectForm *form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Соединение"));
        EXPECT_EQ(form->findChild<QLabel *>("UsernameLabel")->text(), QStringLiteral("Имя"));
        EXPECT_EQ(form->findChild<QLabel *>("PasswordLabel")->text(), QStringLiteral("Пароль"));
        EXPECT_EQ(form->findChild<QLabel *>("ServerLabel")->text(), QStringLiteral("Сервер"));
        EXPECT_EQ(form->ConnectButton()->text(), QStringLiteral("Соединить"));
        EXPECT_EQ(form->CancelButton()->text(), QStringLiteral("Отмена"));
        EXPECT_TRUE(form->ConnectButton()->isDefault());
        EXPECT_TRUE(form->isModal());
        // Each label stands left of its field.
        for (const char *name : {"UsernameLabel", "PasswordLabel", "ServerLabel"}) {
            auto *label = form->findChild<QLabel *>(name);
            EXPECT_LT(label->geometry().right(), label->buddy()->geometry().left()) << name;
        }
        const Qt::WindowFlags flags = form->windowFlags();
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                              | Qt::WindowContextHelpButtonHint));
        EXPECT_EQ(form->minimumSize(), form->maximumSize()); // a fixed frame
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 4);
        EXPECT_EQ(form->UsernameEdit()->text(), QStringLiteral("sa"));
        EXPECT_EQ(form->PasswordEdit()->text(), QStringLiteral("secret"));
        EXPECT_EQ(form->PasswordEdit()->displayText(), QStringLiteral("******"));
        EXPECT_EQ(form->ServerComboBox()->currentText(), QStringLiteral("127.0.0.1,1433"));
        EXPECT_TRUE(form->ServerComboBox()->isEditable());
        EXPECT_EQ(form->focusWidget(), form->UsernameEdit()); // both filled in
    });
}

TEST_F(ConnectDialogTest, FocusStartsInThePasswordFieldWhenOnlyItIsEmpty)
{
    connection.SetPassword(QString());
    execute([](db::TMSConnectForm *form) { EXPECT_EQ(form->focusWidget(), form->PasswordEdit()); });
    connection.SetUsername(QString());
    execute([](db::TMSConnectForm *form) { EXPECT_EQ(form->focusWidget(), form->UsernameEdit()); });
}

TEST_F(ConnectDialogTest, CancelAndEscapeRestoreTheSettingsAndNothingIsReported)
{
    ErrorRecorder recorder;
    db::TMSConnectDialog::Remember("operator", "remembered,1500");
    const bool viaButton = execute([](db::TMSConnectForm *form) {
        // What is remembered is applied; another user name clears the password.
        EXPECT_EQ(form->UsernameEdit()->text(), QStringLiteral("operator"));
        EXPECT_EQ(form->PasswordEdit()->text(), QString());
        EXPECT_EQ(form->ServerComboBox()->currentText(), QStringLiteral("remembered,1500"));
        form->UsernameEdit()->setText("typed");
        form->PasswordEdit()->setText("typed password");
        QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(viaButton);
    const bool viaEscape = execute([](db::TMSConnectForm *form) {
        form->ServerComboBox()->setEditText("typed,1");
        QTest::keyClick(form->UsernameEdit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(viaEscape);
    EXPECT_EQ(connection.Username(), QStringLiteral("sa"));
    EXPECT_EQ(connection.Password().Reveal().View(), QStringLiteral("secret"));
    EXPECT_EQ(connection.Server(), QStringLiteral("127.0.0.1,1433"));
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(recorder.shown.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ConnectDialogTest, TheSameRememberedUserKeepsThePassword)
{
    db::TMSConnectDialog::Remember("SA", "remembered,1500");
    execute([](db::TMSConnectForm *form) {
        EXPECT_EQ(form->UsernameEdit()->text(), QStringLiteral("SA"));
        EXPECT_EQ(form->PasswordEdit()->text(), QStringLiteral("secret"));
    });
    EXPECT_EQ(connection.Username(), QStringLiteral("sa"));
}

TEST_F(ConnectDialogTest, FailedAttemptsMoveTheFocusShowTheErrorAndTheThirdEndsTheDialog)
{
    ErrorRecorder recorder;
    const bool result = execute([&](db::TMSConnectForm *form) {
        // 1: a server name that no server can have: refused before anything is tried; focus to the server.
        form->ServerComboBox()->setEditText("bad;Driver=/nonexistent/evil.so");
        QTest::keyClick(form->UsernameEdit(), Qt::Key_Return);
        EXPECT_EQ(recorder.shown.size(), 1);
        EXPECT_EQ(form->focusWidget(), form->ServerComboBox());
        EXPECT_TRUE(form->isVisible());

        // 2: a password that the server cannot take, typed with the focus on the button: to the password.
        form->ServerComboBox()->setEditText("127.0.0.1,1433");
        form->PasswordEdit()->setText(QString(200, u'p'));
        form->ConnectButton()->setFocus();
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
        EXPECT_EQ(recorder.shown.size(), 2);
        EXPECT_EQ(form->focusWidget(), form->PasswordEdit());
        EXPECT_TRUE(form->isVisible());

        // 3: the same from the user name field: the focus stays there; the dialog closes.
        form->UsernameEdit()->setFocus();
        QTest::keyClick(form->UsernameEdit(), Qt::Key_Return);
        EXPECT_EQ(recorder.shown.size(), 3);
        EXPECT_EQ(form->focusWidget(), form->UsernameEdit());
        EXPECT_FALSE(form->isVisible());
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(errors.size(), 3);
    EXPECT_EQ(recorder.shown, errors);
    EXPECT_FALSE(recorder.shown.join("\n").contains(QString(200, u'p'))) << "a message showed the password";
    EXPECT_EQ(connection.Username(), QStringLiteral("sa"));
    EXPECT_EQ(connection.Password().Reveal().View(), QStringLiteral("secret"));
    EXPECT_EQ(connection.Server(), QStringLiteral("127.0.0.1,1433"));
    EXPECT_FALSE(db::TMSConnectDialog::Remembered().Username.has_value());
}

TEST_F(ConnectDialogTest, TheServerListIsFilledOnceAShowingWhenFirstOpened)
{
    execute([&](db::TMSConnectForm *form) {
        db::TServerComboBox *combo = form->ServerComboBox();
        EXPECT_EQ(combo->count(), 0);
        EXPECT_EQ(networkAsked, 0);
        combo->showPopup();
        combo->hidePopup();
        combo->showPopup();
        combo->hidePopup();
        EXPECT_EQ(networkAsked, 1);
        EXPECT_EQ(aliasesAsked, 1);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{"alpha\\SQL", "zeta,1500", "prod"}));
        EXPECT_EQ(combo->currentText(), QStringLiteral("127.0.0.1,1433"));
    });
    execute([&](db::TMSConnectForm *form) {
        form->ServerComboBox()->showPopup();
        form->ServerComboBox()->hidePopup();
    });
    EXPECT_EQ(networkAsked, 2);
}

TEST_F(ConnectDialogTest, OpenWithALoginPromptEndsSilentlyWhenTheDialogIsCancelled)
{
    ErrorRecorder recorder;
    connection.SetLoginPrompt(true);
    QTimer::singleShot(0, [&] {
        if (dialog.Form())
            dialog.Form()->reject();
    });
    EXPECT_THROW(connection.Open(), vcl::EAbort);
    EXPECT_FALSE(connection.Connected());
    vcl::Application()->guard([&] {
        QTimer::singleShot(0, [&] {
            if (dialog.Form())
                dialog.Form()->reject();
        });
        connection.Open();
    });
    EXPECT_TRUE(recorder.shown.isEmpty());
}

} // namespace
