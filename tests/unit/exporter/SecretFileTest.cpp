// Password files and keytabs: only a regular file readable by its owner alone is used, and a
// password is its first line.

#include "app/exporter/ExporterConfig.h"
#include "app/exporter/SecretFile.h"

#include "tests/support/CaseName.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes, mode_t mode)
{
    const QString path = dir.filePath(QStringLiteral("secret"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

struct TModeCase
{
    const char *name;
    mode_t mode;
    bool taken;
};

class PasswordFileMode : public ::testing::TestWithParam<TModeCase>
{
};

TEST_P(PasswordFileMode, IsTakenOnlyWhenItsOwnerAloneCanReadIt)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "s3cret\n", GetParam().mode);
    if (GetParam().taken) {
        EXPECT_EQ(ReadPasswordFile(path).Reveal().View(), QStringLiteral("s3cret"));
        return;
    }
    try {
        ReadPasswordFile(path);
        FAIL() << "taken";
    } catch (const EConfigError &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("must be 0600 or 0400"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the message holds the password: " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PasswordFileMode,
                         ::testing::Values(TModeCase{"0600", 0600, true}, TModeCase{"0400", 0400, true},
                                           TModeCase{"0644", 0644, false}, TModeCase{"0640", 0640, false},
                                           TModeCase{"0604", 0604, false}, TModeCase{"0700", 0700, false},
                                           TModeCase{"0660", 0660, false}),
                         [](const auto &info) { return testsupport::CaseName(info.param.name); });

struct TContentCase
{
    const char *name;
    QByteArray bytes;
    const char *password; // nullptr: refused
};

class PasswordFileContent : public ::testing::TestWithParam<TContentCase>
{
};

TEST_P(PasswordFileContent, IsOneLine)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, GetParam().bytes, 0600);
    if (GetParam().password)
        EXPECT_EQ(ReadPasswordFile(path).Reveal().View(), QString::fromUtf8(GetParam().password));
    else
        EXPECT_THROW(ReadPasswordFile(path), EConfigError);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, PasswordFileContent,
    ::testing::Values(TContentCase{"without line break", "pa ss}", "pa ss}"},
                      TContentCase{"with CR LF", "pw\r\n", "pw"},
                      TContentCase{"utf8", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\n", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"},
                      TContentCase{"empty", "", nullptr}, TContentCase{"only a line break", "\n", nullptr},
                      TContentCase{"two lines", "a\nb\n", nullptr},
                      TContentCase{"past 4 KiB", QByteArray(5000, 'x'), nullptr}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(SecretFile, AMissingFileAFolderAndAFifoAreRefusedByName)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::pair<QString, const char *> cases[] = {
        {missing, "is missing"}, {dir.path(), "not a regular file"}, {fifo, "not a regular file"}};
    for (const auto &[path, says] : cases) {
        try {
            ReadPasswordFile(path); // a FIFO without a writer would hold a plain open for good
            ADD_FAILURE() << path.toStdString();
        } catch (const EConfigError &e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
    }
}

TEST(SecretFile, AKeytabIsHeldToTheSameModes)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QByteArray("\x05\x02", 2), 0644);
    EXPECT_THROW(CheckSecretFile(path, QStringLiteral("The keytab")), EConfigError);
    EXPECT_THROW(CheckKeytabFile(path), EConfigError);
    ::chmod(QFile::encodeName(path).constData(), 0400);
    EXPECT_NO_THROW(CheckSecretFile(path, QStringLiteral("The keytab")));
    EXPECT_NO_THROW(CheckKeytabFile(path));
}

TEST(SecretFile, AKeytabLargerThanAnyKeytabIsRefusedByName)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QByteArray(1024 * 1024 + 1, '\x05'), 0600);
    try {
        CheckKeytabFile(path);
        ADD_FAILURE() << "a file of 1 MiB and a byte taken as a keytab";
    } catch (const EConfigError &e) {
        EXPECT_NE(std::string(e.what()).find("is larger than any keytab"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

} // namespace
