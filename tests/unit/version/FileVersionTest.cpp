// GetFileVersion on real files: the program's own executables, PE files made by mingw-w64, ELF objects made
// by binutils, and files that carry no version resource at all.
#include "Fixtures.h"

#include "app/DataUnit.h"
#include "platform/win/ByteSource.h"
#include "platform/win/VersionResourceFile.h"

#include <QDir>
#include <QProcess>

#include <cstring>
#include <sys/stat.h>

namespace {

std::vector<unsigned char> filledFromFile(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(name.constData(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetFileVersionInfoA(name.constData(), 0, size, buffer.data()))
        return {};
    return buffer;
}

QString runVerinfo(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(TARNWICK_VERINFO), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return QStringLiteral("<timed out>");
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

#ifdef TARNWICK_PROGRAM
TEST(OwnVersion, TheProgramAndVerinfoCarryTheirVersion)
{
    EXPECT_EQ(GetFileVersion(QStringLiteral(TARNWICK_PROGRAM)), QStringLiteral("3.0.0.5"));
    EXPECT_EQ(GetFileVersion(QStringLiteral(TARNWICK_VERINFO)), QStringLiteral("3.0.0.5"));
}

TEST(OwnVersion, FixedInformationTranslationAndOtherValues)
{
    const std::vector<unsigned char> buffer = filledFromFile(QStringLiteral(TARNWICK_PROGRAM));
    ASSERT_FALSE(buffer.empty());

    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\", &value, &length));
    ASSERT_EQ(length, 52u);
    quint32 fixed[13];
    std::memcpy(fixed, value, sizeof fixed);
    EXPECT_EQ(fixed[0], 0xFEEF04BDu);
    EXPECT_EQ(fixed[2], 0x00030000u); // 3.0
    EXPECT_EQ(fixed[3], 0x00000005u); // .0.5

    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    quint16 translation[2];
    std::memcpy(translation, value, sizeof translation);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);

    EXPECT_EQ(GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QStringLiteral("ProductName")),
              QStringLiteral("Tarnwick"));
    EXPECT_EQ(GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QStringLiteral("LegalCopyright")),
              QStringLiteral("\u00a9 2026 The Tarnwick developers"));
    EXPECT_EQ(GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QStringLiteral("NoSuchValue")), QString());
}

TEST(OwnVersion, VerinfoPrintsOneLine)
{
    EXPECT_EQ(runVerinfo({QStringLiteral(TARNWICK_PROGRAM)}), QStringLiteral("3.0.0.5\n"));
    EXPECT_EQ(runVerinfo({QStringLiteral(TARNWICK_VERINFO)}), QStringLiteral("3.0.0.5\n"));
    EXPECT_EQ(runVerinfo({QStringLiteral("/bin/true")}), QStringLiteral("ERROR\n"));
    int exitCode = 0;
    runVerinfo({}, &exitCode);
    EXPECT_EQ(exitCode, 2);
}
#endif

TEST(NoVersionResource, YieldsError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = fixtures::write(dir, QStringLiteral("notes.txt"),
                                         {'M', 'Z', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'P', 'E', '\n'});
    const QString empty = fixtures::write(dir, QStringLiteral("empty"), {});
    const QString elf = fixtures::write(dir, QStringLiteral("elf"), {0x7F, 'E', 'L', 'F'});
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // A pipe is not opened at all: reading it would wait for a writer that never comes.
    for (const QString &fileName : {QStringLiteral("/bin/true"), text, empty, elf, fifo, dir.path(),
                                    QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("missing"))}) {
        EXPECT_EQ(GetFileVersion(fileName), QStringLiteral("ERROR")) << fileName.toStdString();
    }
}

struct PeCase
{
    const char *fixture;
    const char *expected;
};

class PeFixture : public ::testing::TestWithParam<std::tuple<std::string, std::string, PeCase>>
{
};

TEST_P(PeFixture, YieldsItsFileVersion)
{
    const auto &[arch, kind, sample] = GetParam();
    SKIP_WITHOUT_PE_TOOLS(arch);
    const QString fileName = fixtures::path(QStringLiteral("%1-%2.%3")
                                                .arg(QString::fromLatin1(sample.fixture),
                                                     QString::fromStdString(arch), QString::fromStdString(kind)));
    ASSERT_TRUE(QFile::exists(fileName)) << fileName.toStdString();
    EXPECT_EQ(GetFileVersion(fileName), QString::fromUtf8(sample.expected));
}

// full: the table key "040904E4" is upper case and is found from the lower-case path.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PeFixture,
    ::testing::Combine(::testing::Values("x86_64", "i686"), ::testing::Values("exe", "dll"),
                       ::testing::Values(PeCase{"full", "1.2.3.4"}, PeCase{"nofileversion", ""},
                                         PeCase{"latertable", ""}, PeCase{"notranslation", ""})),
    [](const auto &info) {
        return std::get<0>(info.param) + "_" + std::get<1>(info.param) + "_" + std::get<2>(info.param).fixture;
    });

TEST(PeFiles, WithoutResourcesYieldError)
{
    SKIP_WITHOUT_ANY_PE_TOOLS();
    for (const std::string arch : {"x86_64", "i686"}) {
        if (!peFixturesPresent(arch))
            continue;
        EXPECT_EQ(GetFileVersion(fixtures::path(QStringLiteral("plain-%1.exe").arg(QString::fromStdString(arch)))),
                  QStringLiteral("ERROR"));
    }
}

TEST(PeFiles, TextValuesComeThroughAsUtf8)
{
    SKIP_WITHOUT_PE_TOOLS(std::string("x86_64"));
    const std::vector<unsigned char> buffer = filledFromFile(fixtures::path(QStringLiteral("full-x86_64.exe")));
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QStringLiteral("CompanyName")),
              QStringLiteral("Gr\u00f6\u00dfe \u00a9 \"Fixture\""));
    void *value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueA(buffer.data(), "\\STRINGFILEINFO\\040904e4\\fileversion", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "1.2.3.4");
    EXPECT_EQ(length, 8u);
}

// Our generator, which builds the program's own block, writes byte for byte what windres writes.
TEST(PeFiles, GeneratorWritesTheBlockThatWindresWrites)
{
    SKIP_WITHOUT_ANY_PE_TOOLS();
    for (const std::string arch : {"x86_64", "i686"}) {
        if (!peFixturesPresent(arch))
            continue;
        for (const char *name : {"full", "nofileversion", "latertable", "notranslation"}) {
            const std::vector<unsigned char> ours = fixtures::readAll(fixtures::path(QString::fromLatin1(name) + ".bin"));
            ASSERT_FALSE(ours.empty()) << name;
            const win::version::FileSource file(
                QFile::encodeName(fixtures::path(QStringLiteral("%1-%2.exe")
                                                     .arg(QString::fromLatin1(name), QString::fromStdString(arch))))
                    .constData());
            std::vector<unsigned char> theirs;
            ASSERT_TRUE(win::version::ReadVersionResource(file, theirs)) << name;
            EXPECT_EQ(ours, theirs) << name << " " << arch;
        }
    }
}

#ifdef TARNWICK_HAVE_ELF_FIXTURES
TEST(ElfFiles, OtherClassesAndByteOrdersMadeByObjcopy)
{
    for (const char *format : {"elf32-i386", "elf32-big", "elf64-big"}) {
        EXPECT_EQ(GetFileVersion(fixtures::path(QStringLiteral("full-%1.o").arg(QString::fromLatin1(format)))),
                  QStringLiteral("1.2.3.4"))
            << format;
    }
}
#endif
