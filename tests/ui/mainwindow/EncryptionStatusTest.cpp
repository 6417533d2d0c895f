// The program against a simulator that requires encryption, through the real window: the status
// pane's tooltip says what protects the link; a refusal is one message and one log line.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/ToolButton.h"
#include "tests/support/TestCertificates.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace mainwindow_test;

namespace {

QStringList tlsArgs(const char *certificate)
{
    const auto &c = testsupport::TestCertificates::get();
    return {QStringLiteral("--tls-cert"), QString::fromStdString(c.file(std::string(certificate) + ".pem")),
            QStringLiteral("--tls-key"), QString::fromStdString(c.file(std::string(certificate) + ".key")),
            QStringLiteral("--encryption"), QStringLiteral("required")};
}

struct EncryptionEnvironment
{
    EncryptionEnvironment(const char *encrypt, bool withCa)
    {
        qputenv("TARNWICK_ENCRYPT", encrypt);
        if (withCa)
            qputenv("TARNWICK_CA_FILE", QByteArray::fromStdString(testsupport::TestCertificates::get().file("ca.pem")));
    }
    ~EncryptionEnvironment()
    {
        qunsetenv("TARNWICK_ENCRYPT");
        qunsetenv("TARNWICK_CA_FILE");
    }
};

} // namespace

TEST(EncryptionStatus, TheVersionPanesTooltipSaysTheLinkIsEncryptedAndTheCertificateChecked)
{
    ASSERT_TRUE(testsupport::TestCertificates::get().ok());
    SimFolder folder(tlsArgs("server"));
    EncryptionEnvironment encryption("require", true);
    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    EXPECT_TRUE(MainFRM->RzStatusPane1->toolTip().isEmpty());
    ASSERT_TRUE(run.connect()) << qPrintable(errors.messages.join(QLatin1Char('\n')));
    EXPECT_TRUE(MainFRM->RzStatusPane1->text().startsWith(QStringLiteral("Microsoft SQL Server")));
    const QString tip = MainFRM->RzStatusPane1->toolTip();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Encrypted (TLS): the login and every statement; the server's "
                                              "certificate was checked against ")))
        << qPrintable(tip);
    ASSERT_EQ(run.logLines().size(), 1);
    EXPECT_TRUE(run.logLines()[0].contains(QStringLiteral("Connected to %1. User tester.").arg(folder.sim->serverName())))
        << qPrintable(run.logLines()[0]);
    MainFRM->BtnDisconect->click();
    EXPECT_TRUE(MainFRM->RzStatusPane1->toolTip().isEmpty());
}

TEST(EncryptionStatus, OffAgainstAServerThatRequiresEncryptionIsOneMessageAndOneLine)
{
    ASSERT_TRUE(testsupport::TestCertificates::get().ok());
    SimFolder folder(tlsArgs("server"));
    EncryptionEnvironment encryption("off", false);
    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    {
        // One attempt, then Cancel.
        ModalDriver login([](QWidget *modal) {
            QTest::keyClick(modal, Qt::Key_Return);
            if (modal->isVisible())
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        MainFRM->BtnConnect->click();
        EXPECT_EQ(login.handled(), 1);
    }
    EXPECT_FALSE(DM->Connected);
    ASSERT_TRUE(run.waitForLog());
    ASSERT_EQ(errors.messages.size(), 1);
    const QString expected = QStringLiteral("The server %1 requires encryption, and this connection is set not to encrypt.")
                                 .arg(folder.sim->serverName());
    EXPECT_TRUE(errors.messages[0].startsWith(expected)) << qPrintable(errors.messages[0]);
    ASSERT_EQ(run.logLines().size(), 1);
    EXPECT_TRUE(run.logLines()[0].contains(expected)) << qPrintable(run.logLines()[0]);
    EXPECT_EQ(run.logIcons(), QList<int>{2}); // the picture of a connection error (type 3)
    EXPECT_TRUE(MainFRM->BtnConnect->isEnabled());
}
