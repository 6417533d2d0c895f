// Windows authentication through the data module against a simulator that takes integrated logins,
// with the tests' own Kerberos realm: the user's ticket cache logs in, and each way that it cannot
// says why and what to do, once.
#include "ConnectionFixture.h"

#include "platform/db/LoginAccount.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"
#include "tests/support/KerberosRealm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WindowsAuthTest : public ConnectionTest
{
protected:
    // A realm with alice (a Windows login of the simulator) and bob (no login), alice's ticket in
    // the default cache, and a simulator whose service key is in the realm's keytab.
    void startRealm(bool registerService = true)
    {
        ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
        ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))) << qPrintable(realm.error());
        ASSERT_TRUE(realm.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"))) << qPrintable(realm.error());
        realm.applyToThisProcess();
        start({QStringLiteral("--keytab"), realm.keytabPath(), QStringLiteral("--windows-login"),
               QStringLiteral("TARNWICK\\alice"), QStringLiteral("--login"), QStringLiteral("sa:secret")});
        service = QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(sim->port());
        if (registerService) {
            ASSERT_TRUE(realm.addService(service)) << qPrintable(realm.error());
        }
        dm->WindowsAuth = true;
    }
    void TearDown() override
    {
        ConnectionTest::TearDown();
        for (const char *name : {"KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME", "KRB5RCACHEDIR", "KRB5_KTNAME",
                                 "KRB5_CLIENT_KTNAME"})
            qunsetenv(name);
    }

    // Connect fails with one message, one type-3 entry with that text, and stays disconnected.
    QString failsOnce()
    {
        const size_t before = history().size();
        const int shownBefore = int(errors->shown.size());
        EXPECT_FALSE(connectAsButton());
        EXPECT_FALSE(dm->Connected);
        EXPECT_EQ(errors->shown.size(), shownBefore + 1) << qPrintable(errors->shown.join("\n---\n"));
        const auto entries = history();
        EXPECT_EQ(entries.size(), before + 1) << qPrintable(historyDump());
        if (entries.size() != before + 1 || errors->shown.size() != shownBefore + 1)
            return {};
        EXPECT_EQ(entries.back().type, 3);
        EXPECT_EQ(entries.back().text, errors->shown.last());
        // The cause and its mend, and nothing of the driver's after it that would say otherwise
        // ("Connection to ... failed"); the server's own refusal is its only other line.
        for (const QString &line : errors->shown.last().split(u'\n').mid(1))
            EXPECT_TRUE(line.startsWith(QStringLiteral("Login failed"))) << qPrintable(errors->shown.last());
        return errors->shown.last();
    }

    testsupport::KerberosRealm realm;
    QString service;
};

} // namespace

TEST_F(WindowsAuthTest, TheTicketCacheLogsInAndTheSessionShowsAsTheWindowsLogin)
{
    startRealm();
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    ASSERT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
    EXPECT_TRUE(dm->Connected);
    // The account as the server sees it, beside the ticket's principal; not the computer's user.
    const QString account = QStringLiteral("TARNWICK\\alice (alice@TARNWICK.TEST)");
    EXPECT_EQ(dm->UserName, account);
    EXPECT_TRUE(db::IntegratedLoginAccount().endsWith(QStringLiteral("(alice@TARNWICK.TEST)")));
    const auto entries = history();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, QStringLiteral("Connected to %1. User %2.").arg(sim->serverName(), account));

    // Its own session in the process list, under the Windows login, with the program's name.
    db::TMSQuery *q = dm->ProcessQuery;
    ASSERT_TRUE(q->Active());
    bool found = false;
    for (q->First(); !q->Eof(); q->Next()) {
        if (q->FieldByName(QStringLiteral("program_name")).AsString().trimmed() == QStringLiteral("Tarnwick")) {
            found = true;
            EXPECT_EQ(q->FieldByName(QStringLiteral("loginame")).AsString().trimmed(), QStringLiteral("TARNWICK\\alice"));
            EXPECT_EQ(q->FieldByName(QStringLiteral("nt_domain")).AsString().trimmed(), QStringLiteral("TARNWICK"));
            EXPECT_EQ(q->FieldByName(QStringLiteral("nt_username")).AsString().trimmed(), QStringLiteral("alice"));
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(errors->shown.isEmpty()) << qPrintable(errors->shown.join("\n"));
}

TEST_F(WindowsAuthTest, EachFailureNamesItsCauseAndTheMendOnceAndTheNextConnectWorks)
{
    startRealm(false);
    QTemporaryDir dir;

    // No ticket at all.
    qputenv("KRB5CCNAME", ("FILE:" + dir.filePath(QStringLiteral("no-such-cache"))).toLocal8Bit());
    QString message = failsOnce();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Windows authentication needs a Kerberos ticket, and there is none")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("sign in with kinit"))) << qPrintable(message);
    EXPECT_FALSE(message.contains(QStringLiteral("Adaptive Server"))) << qPrintable(message);
    realm.applyToThisProcess();

    // A ticket that has run out.
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"), QString(), QStringLiteral("1s")));
    QThread::msleep(1500);
    message = failsOnce();
    EXPECT_TRUE(message.startsWith(QStringLiteral("The Kerberos ticket of alice@TARNWICK.TEST expired at ")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("sign in again with kinit"))) << qPrintable(message);

    // A good ticket, but the realm does not know the server's principal.
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    message = failsOnce();
    EXPECT_TRUE(message.startsWith(QStringLiteral("The Kerberos realm TARNWICK.TEST does not know the server's principal %1")
                                       .arg(service)))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("setspn -S %1").arg(service))) << qPrintable(message);

    // The principal is registered now: the next Connect works, and Disconnect ends it.
    ASSERT_TRUE(realm.addService(service));
    ASSERT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
    vcl::Application()->guard([&] { dm->Disconnect(); });
    EXPECT_FALSE(dm->Connected);

    // The KDC is down: the ticket-granting ticket is there, a ticket for the server cannot be had.
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    realm.stopKdc();
    message = failsOnce();
    EXPECT_TRUE(message.startsWith(QStringLiteral("No Kerberos KDC of the realm TARNWICK.TEST answers")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("krb5.conf"))) << qPrintable(message);
    EXPECT_EQ(errors->shown.size(), 4);
}

TEST_F(WindowsAuthTest, AClockTooFarFromTheKdcsIsNamedWithItsMend)
{
    startRealm();
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    // An hour ahead of the KDC, as this computer's clock would be after a bad time-zone change.
    ASSERT_TRUE(realm.skewClock(QString(), 3600)) << qPrintable(realm.error());
    const QString message = failsOnce();
    EXPECT_TRUE(message.startsWith(QStringLiteral("This computer's clock and the clock of the Kerberos realm "
                                                  "TARNWICK.TEST differ by more than Kerberos allows")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("set the clock right"))) << qPrintable(message);

    ASSERT_TRUE(realm.skewClock(QString(), 0));
    EXPECT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
}

TEST_F(WindowsAuthTest, AnAccountThatIsNoLoginGetsTheServersOwnRefusal)
{
    startRealm();
    ASSERT_TRUE(realm.kinit(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    const QString message = failsOnce();
    // The ticket was good: the server decided, in its own words.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Login failed for user 'TARNWICK\\bob'."))) << qPrintable(message);
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    EXPECT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
}

namespace {

// For code that opens the FIFO after all: from a few seconds on, whoever waits to read it gets a few
// bytes, so that such code fails by its time instead of holding the test for ever.
class TFifoUnblocker
{
public:
    TFifoUnblocker(const QByteArray &path, int afterMs) : m_path(path)
    {
        m_thread = std::thread([this, afterMs] {
            QElapsedTimer clock;
            clock.start();
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (clock.elapsed() < afterMs)
                    continue;
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    (void)!::write(fd, "x", 1);
                    ::close(fd);
                }
            }
        });
    }
    ~TFifoUnblocker()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST_F(WindowsAuthTest, ATicketCacheThatIsAFifoEndsTheLoginAtOnceWithItsCauseAndNothingWaitsOnIt)
{
    startRealm();
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("cache")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    TFifoUnblocker unblocker(fifo, 6000);
    struct Case
    {
        const char *name;
        const char *variable;
        QByteArray value;
        QString said;
    };
    const Case cases[] = {
        {"KRB5CCNAME=FILE:", "KRB5CCNAME", "FILE:" + fifo,
         QStringLiteral("The Kerberos ticket cache %1 is not a regular file but a FIFO").arg(QString::fromLocal8Bit(fifo))},
        {"KRB5_CONFIG", "KRB5_CONFIG", fifo,
         QStringLiteral("The Kerberos configuration %1 is not a regular file but a FIFO").arg(QString::fromLocal8Bit(fifo))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = qgetenv(c.variable);
        qputenv(c.variable, c.value);
        QElapsedTimer clock;
        clock.start();
        const QString message = failsOnce();
        EXPECT_LT(clock.elapsed(), 2000) << "the login ends at once, its diagnosis too";
        EXPECT_TRUE(message.startsWith(c.said)) << qPrintable(message);
        qputenv(c.variable, before);
    }
    // The cache restored: the next Connect works.
    EXPECT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
}

TEST_F(WindowsAuthTest, TheHistoryNamesTheLoginThatTheServerSeesBesideTheTicketsPrincipal)
{
    ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
    const QString peter = QStringLiteral("\u043f\u0451\u0442\u0440"); // пётр
    ASSERT_TRUE(realm.addUser(peter, QStringLiteral("peter-pw"))) << qPrintable(realm.error());
    realm.applyToThisProcess();
    start({QStringLiteral("--keytab"), realm.keytabPath(), QStringLiteral("--windows-login"),
           QStringLiteral("TARNWICK\\") + peter});
    ASSERT_TRUE(realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(sim->port()))) << qPrintable(realm.error());
    dm->WindowsAuth = true;
    ASSERT_TRUE(realm.kinit(peter, QStringLiteral("peter-pw")));
    ASSERT_TRUE(connectAsButton()) << qPrintable(errors->shown.join("\n"));
    const QString account = QStringLiteral("TARNWICK\\%1 (%1@TARNWICK.TEST)").arg(peter);
    EXPECT_EQ(dm->UserName, account);
    ASSERT_FALSE(history().empty());
    EXPECT_EQ(history().back().text, QStringLiteral("Connected to %1. User %2.").arg(sim->serverName(), account));
    EXPECT_TRUE(sim->statements().contains(QStringLiteral("select SUSER_SNAME()")));
}
