// The Kerberos files of a login looked at before anything opens them, through the module as the
// program loads it: each kind of file that would hold a plain open for good is named, and what can be
// read (or is not there, or is no file at all) is no problem.
#include "platform/db/NetworkServices.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Case
{
    const char *name;
    const char *variable; // set to the value below, %1 the test's folder
    const char *value;
    const char *said;     // how the message begins; empty: no problem
};

class KerberosFiles : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QByteArray folder = QFile::encodeName(m_dir.path());
        ASSERT_EQ(::mkfifo((folder + "/fifo").constData(), 0600), 0);
        QFile regular(m_dir.filePath(QStringLiteral("regular")));
        ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
        regular.close();
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("collection")));
        QFile primary(m_dir.filePath(QStringLiteral("collection/primary")));
        ASSERT_TRUE(primary.open(QIODevice::WriteOnly));
        primary.write("tkt-fifo\n");
        primary.close();
        ASSERT_EQ(::mkfifo((folder + "/collection/tkt-fifo").constData(), 0600), 0);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = folder + "/socket";
        ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(s);
        for (const char *name : {"KRB5CCNAME", "KRB5_CONFIG", "KRB5_CLIENT_KTNAME"})
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    void TearDown() override
    {
        for (const auto &[name, value, set] : m_saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

    QTemporaryDir m_dir;
    std::vector<std::tuple<const char *, QByteArray, bool>> m_saved;
};

TEST_P(KerberosFiles, AFileThatWouldHoldTheLoginIsNamedBeforeAnythingOpensIt)
{
    const Case &c = GetParam();
    // A cache of its own in every case, so that the default one of the machine takes no part.
    qputenv("KRB5CCNAME", QFile::encodeName(m_dir.filePath(QStringLiteral("regular"))));
    qunsetenv("KRB5_CLIENT_KTNAME");
    qputenv("KRB5_CONFIG", QFile::encodeName(m_dir.filePath(QStringLiteral("regular"))));
    const auto inFolder = [this](const char *text) { return QString::fromLatin1(text).replace(QStringLiteral("%1"), m_dir.path()); };
    qputenv(c.variable, inFolder(c.value).toLocal8Bit());
    const QString said = db::NetworkServices().KerberosFilesProblem();
    if (*c.said) {
        EXPECT_TRUE(said.startsWith(inFolder(c.said))) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("connect again"))) << "and the mend: " << qPrintable(said);
    } else {
        EXPECT_TRUE(said.isEmpty()) << qPrintable(said);
    }
}

const Case kCases[] = {
    {"a FILE cache that is a FIFO", "KRB5CCNAME", "FILE:%1/fifo",
     "The Kerberos ticket cache %1/fifo is not a regular file but a FIFO"},
    {"a cache named by its path alone", "KRB5CCNAME", "%1/fifo",
     "The Kerberos ticket cache %1/fifo is not a regular file but a FIFO"},
    {"a cache that is a folder", "KRB5CCNAME", "FILE:%1/collection",
     "The Kerberos ticket cache %1/collection is not a regular file but a folder"},
    {"a cache that is a socket", "KRB5CCNAME", "FILE:%1/socket",
     "The Kerberos ticket cache %1/socket is not a regular file but a socket"},
    {"a cache that is a device", "KRB5CCNAME", "FILE:/dev/zero",
     "The Kerberos ticket cache /dev/zero is not a regular file but a device"},
    {"a collection whose primary cache is a FIFO", "KRB5CCNAME", "DIR:%1/collection",
     "The Kerberos ticket cache %1/collection/tkt-fifo is not a regular file but a FIFO"},
    {"one cache of a collection, a FIFO", "KRB5CCNAME", "DIR::%1/fifo",
     "The Kerberos ticket cache %1/fifo is not a regular file but a FIFO"},
    {"a configuration that is a FIFO", "KRB5_CONFIG", "%1/regular:%1/fifo",
     "The Kerberos configuration %1/fifo is not a regular file but a FIFO"},
    {"a client keytab that is a FIFO", "KRB5_CLIENT_KTNAME", "FILE:%1/fifo",
     "The Kerberos client keytab %1/fifo is not a regular file but a FIFO"},
    {"a regular cache", "KRB5CCNAME", "FILE:%1/regular", ""},
    {"a cache that is not there yet", "KRB5CCNAME", "FILE:%1/none", ""},
    {"a cache in the kernel's keyring", "KRB5CCNAME", "KEYRING:persistent:0", ""},
    {"a cache in memory", "KRB5CCNAME", "MEMORY:x", ""},
};

INSTANTIATE_TEST_SUITE_P(Kinds, KerberosFiles, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return testsupport::CaseName(info.param.name); });

} // namespace
