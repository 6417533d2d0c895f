// Why an integrated login from a client keytab failed, as the network module says it: the ticket
// cache holds nothing (a service's own cache in memory), and the Kerberos library would take its
// ticket with the keytab; a keytab that gives none is named with its mend, and a good one lets the
// diagnosis go on to the server's principal. Against the tests' own KDC.
#include "platform/db/NetworkServices.h"

#include "tests/support/CaseName.h"
#include "tests/support/KerberosRealm.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using testsupport::KerberosRealm;

struct TCase
{
    const char *name;
    const char *keytab;  // which of the realm folder's keytabs KRB5_CLIENT_KTNAME names
    bool serviceKnown;   // the server's principal is registered
    db::TKerberosProblem::TKind kind;
    const char *begins;  // how the message begins; "%1" the keytab's path
};

class ClientKeytabDiagnosis : public ::testing::TestWithParam<TCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_realm.start()) << qPrintable(m_realm.error());
        ASSERT_TRUE(m_realm.addService(QStringLiteral("watcher"), path("good.keytab"))) << qPrintable(m_realm.error());
        // The realm changes the key of a principal after its keytab was written.
        ASSERT_TRUE(m_realm.addService(QStringLiteral("rotated"), path("stale.keytab")));
        ASSERT_TRUE(m_realm.removePrincipal(QStringLiteral("rotated")));
        ASSERT_TRUE(m_realm.addService(QStringLiteral("rotated"), path("now.keytab")));
        ASSERT_TRUE(m_realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:1433")));
        write("empty.keytab", QByteArray("\x05\x02", 2));
        write("text.keytab", "not a keytab\n");
        m_realm.applyToThisProcess();
        // The service's own ticket cache, in memory and empty: one for each case.
        qputenv("KRB5CCNAME", QByteArray("MEMORY:diagnosis-") + GetParam().name);
        qputenv("KRB5_CLIENT_KTNAME", ("FILE:" + path(GetParam().keytab)).toLocal8Bit());
    }
    void TearDown() override
    {
        for (const char *name : {"KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME", "KRB5RCACHEDIR", "KRB5_KTNAME",
                                 "KRB5_CLIENT_KTNAME"})
            qunsetenv(name);
    }

    QString path(const char *name) const { return m_realm.dir() + QLatin1Char('/') + QLatin1String(name); }
    void write(const char *name, const QByteArray &bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    KerberosRealm m_realm;
};

TEST_P(ClientKeytabDiagnosis, NamesWhatKeepsTheKeytabFromATicket)
{
    const TCase &c = GetParam();
    const QString service = c.serviceKnown ? QStringLiteral("MSSQLSvc/127.0.0.1:1433") : QStringLiteral("MSSQLSvc/127.0.0.1:1");
    const db::TKerberosProblem problem = db::NetworkServices().DiagnoseIntegratedLogin(service);
    EXPECT_EQ(problem.Kind, c.kind) << qPrintable(problem.Text);
    QString begins = QString::fromUtf8(c.begins);
    begins.replace(QStringLiteral("%1"), path(c.keytab));
    if (begins.isEmpty())
        EXPECT_TRUE(problem.Text.isEmpty()) << qPrintable(problem.Text);
    else
        EXPECT_TRUE(problem.Text.startsWith(begins)) << qPrintable(problem.Text) << "\n" << qPrintable(begins);
}

using K = db::TKerberosProblem;

INSTANTIATE_TEST_SUITE_P(
    Keytabs, ClientKeytabDiagnosis,
    ::testing::Values(
        TCase{"a good keytab and a server the realm knows", "good.keytab", true, K::kpNone, ""},
        TCase{"a good keytab and a server the realm does not know", "good.keytab", false, K::kpServiceUnknown,
              "The Kerberos realm TARNWICK.TEST does not know the server's principal MSSQLSvc/127.0.0.1:1,"},
        TCase{"a keytab without keys", "empty.keytab", true, K::kpNoTicket,
              "The Kerberos client keytab %1 holds no key, so no ticket can be had with it"},
        TCase{"a file that is no keytab", "text.keytab", true, K::kpOther,
              "The Kerberos client keytab %1 cannot be read: "},
        TCase{"a key the realm has changed since", "stale.keytab", true, K::kpNoTicket,
              "The key of rotated@TARNWICK.TEST in the Kerberos client keytab %1 is not the one the realm "
              "TARNWICK.TEST holds for it now"},
        // No keytab there: the library has none, and the cache says why, as without KRB5_CLIENT_KTNAME.
        TCase{"no keytab where it is named", "missing.keytab", true, K::kpNoTicket,
              "Windows authentication needs a Kerberos ticket, and there is none in the ticket cache MEMORY:"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

} // namespace
