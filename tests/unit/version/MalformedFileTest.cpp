// Broken PE and ELF files: every one yields "ERROR" or a value, never a crash or a read outside the file.
// Each case breaks one field of an otherwise sound file that the builders lay out.
#include "ElfBuilder.h"
#include "Fixtures.h"
#include "PeBuilder.h"

#include "app/DataUnit.h"
#include "platform/win/VersionScript.h"

#include <functional>

namespace {

std::vector<unsigned char> sampleBlock()
{
    return win::version::WriteVersionBlock(win::version::ParseVersionScript(R"(
        1 VERSIONINFO
        FILEVERSION 1,2,3,4
        BEGIN
            BLOCK "StringFileInfo"
            BEGIN
                BLOCK "040904E4"
                BEGIN
                    VALUE "FileVersion", "1.2.3.4"
                END
            END
            BLOCK "VarFileInfo"
            BEGIN
                VALUE "Translation", 0x409, 1252
            END
        END)"));
}

QString versionOf(const std::vector<unsigned char> &bytes)
{
    QTemporaryDir dir;
    return GetFileVersion(fixtures::write(dir, QStringLiteral("file"), bytes));
}

struct PeBreak
{
    const char *name;
    std::function<void(PeImage &)> apply;
    const char *expected;
};

const PeBreak kPeBreaks[] = {
    {"sound", [](PeImage &) {}, "1.2.3.4"},
    {"PE header offset past the end", [](PeImage &i) { Put32(i.bytes, i.peOffsetField, 0xFFFFFFF0u); }, "ERROR"},
    {"PE header offset into the DOS header", [](PeImage &i) { Put32(i.bytes, i.peOffsetField, 0x10); }, "ERROR"},
    {"no PE signature", [](PeImage &i) { i.bytes[i.signature] = 'X'; }, "ERROR"},
    {"unknown optional header", [](PeImage &i) { Put16(i.bytes, i.optional, 0x107); }, "ERROR"},
    {"optional header too short for the resource directory",
     [](PeImage &i) { Put16(i.bytes, i.optionalSize, 100); }, "ERROR"},
    {"optional header longer than the file", [](PeImage &i) { Put16(i.bytes, i.optionalSize, 0xFFFF); }, "ERROR"},
    {"only two data directories", [](PeImage &i) { Put32(i.bytes, i.directoryCount, 2); }, "ERROR"},
    {"no resource directory", [](PeImage &i) { Put32(i.bytes, i.resourceEntry, 0); }, "ERROR"},
    {"more sections than the file holds", [](PeImage &i) { Put16(i.bytes, i.sectionCount, 0xFFFF); }, "ERROR"},
    {"resources in no section", [](PeImage &i) { Put32(i.bytes, i.resourceEntry, 0x50000); }, "ERROR"},
    {"section data past the end", [](PeImage &i) { Put32(i.bytes, i.section + 20, 0x7FFFFFF0u); }, "ERROR"},
    {"section data at the largest offset", [](PeImage &i) { Put32(i.bytes, i.section + 20, 0xFFFFFFFFu); }, "ERROR"},
    {"section claims more data than the file has",
     [](PeImage &i) { Put32(i.bytes, i.section + 16, 0xFFFFFFFFu); }, "1.2.3.4"},
    {"section at the top of the address space",
     [](PeImage &i) { Put32(i.bytes, i.section + 12, 0xFFFFFF00u); }, "ERROR"},
    {"no version type", [](PeImage &i) { Put32(i.bytes, i.typeDirectory + 16, 3); }, "ERROR"},
    {"version type names data, not a directory",
     [](PeImage &i) { Put32(i.bytes, i.typeDirectory + 20, 0x48); }, "ERROR"},
    {"type directory points at itself",
     [](PeImage &i) { Put32(i.bytes, i.typeDirectory + 20, 0x80000000u); }, "ERROR"},
    {"name directory points back at the type directory",
     [](PeImage &i) { Put32(i.bytes, i.nameDirectory + 20, 0x80000000u); }, "ERROR"},
    {"language directory points back at the name directory",
     [](PeImage &i) { Put32(i.bytes, i.languageDirectory + 20, 0x80000018u); }, "ERROR"},
    {"directory past the section", [](PeImage &i) { Put32(i.bytes, i.typeDirectory + 20, 0x80FFFFF0u); }, "ERROR"},
    {"directory with more entries than the section holds, none of them the version",
     [](PeImage &i) {
         Put32(i.bytes, i.typeDirectory + 12, 0xFFFFFFFFu);
         Put32(i.bytes, i.typeDirectory + 16, 3);
     },
     "ERROR"},
    {"resource named by a string instead of 1",
     [](PeImage &i) { Put32(i.bytes, i.nameDirectory + 16, 0x80000040u); }, "1.2.3.4"},
    {"data entry past the section", [](PeImage &i) { Put32(i.bytes, i.languageDirectory + 20, 0x7FFFFFF0u); }, "ERROR"},
    {"data outside every section", [](PeImage &i) { Put32(i.bytes, i.dataEntry, 0x900000); }, "ERROR"},
    {"data address that wraps", [](PeImage &i) { Put32(i.bytes, i.dataEntry, 0xFFFFFFF0u); }, "ERROR"},
    {"data longer than the file", [](PeImage &i) { Put32(i.bytes, i.dataEntry + 4, 0xFFFFFFFFu); }, "1.2.3.4"},
    {"data of no length", [](PeImage &i) { Put32(i.bytes, i.dataEntry + 4, 0); }, "ERROR"},
    {"block root longer than the data", [](PeImage &i) { Put16(i.bytes, i.block, 0xFFFF); }, "1.2.3.4"},
    {"block root shorter than its header", [](PeImage &i) { Put16(i.bytes, i.block, 5); }, "ERROR"},
    {"block root key without terminator",
     [](PeImage &i) {
         std::fill(i.bytes.begin() + long(i.block) + 6, i.bytes.end(), 'A');
     },
     "ERROR"},
    {"cut inside the DOS header", [](PeImage &i) { i.bytes.resize(0x3E); }, "ERROR"},
    {"cut inside the PE header", [](PeImage &i) { i.bytes.resize(i.signature + 10); }, "ERROR"},
    {"cut inside the section table", [](PeImage &i) { i.bytes.resize(i.section + 20); }, "ERROR"},
    {"cut inside the resource directory", [](PeImage &i) { i.bytes.resize(i.nameDirectory + 4); }, "ERROR"},
    {"cut inside the block's root key", [](PeImage &i) { i.bytes.resize(i.block + 12); }, "ERROR"},
};

} // namespace

TEST(MalformedPe, EachBrokenFieldYieldsErrorOrTheValue)
{
    for (const bool pe32Plus : {false, true}) {
        for (const PeBreak &sample : kPeBreaks) {
            PeImage image = BuildPe(pe32Plus, sampleBlock());
            sample.apply(image);
            EXPECT_EQ(versionOf(image.bytes), QString::fromLatin1(sample.expected))
                << sample.name << (pe32Plus ? " (PE32+)" : " (PE32)");
        }
    }
}

// Every prefix of a sound file is read without a crash; the value appears only once the block is whole
// enough to hold it.
TEST(MalformedPe, EveryCutOfTheFileIsSafe)
{
    const PeImage image = BuildPe(true, sampleBlock());
    QTemporaryDir dir;
    for (std::size_t length = 0; length <= image.bytes.size(); ++length) {
        std::vector<unsigned char> cut(image.bytes.begin(), image.bytes.begin() + long(length));
        const QString result = GetFileVersion(fixtures::write(dir, QStringLiteral("cut"), cut));
        ASSERT_TRUE(result == QStringLiteral("ERROR") || result.isEmpty() || result == QStringLiteral("1.2.3.4"))
            << length << ": " << result.toStdString();
        if (length >= image.block + sampleBlock().size()) {
            ASSERT_EQ(result, QStringLiteral("1.2.3.4")) << length;
        }
    }
}

namespace {

struct ElfBreak
{
    const char *name;
    std::function<void(ElfImage &)> apply;
    const char *expected;
};

const ElfBreak kElfBreaks[] = {
    {"sound", [](ElfImage &) {}, "1.2.3.4"},
    {"another section name", [](ElfImage &i) { i.bytes[i.names + 1] = '_'; }, "ERROR"},
    {"unknown class", [](ElfImage &i) { i.bytes[4] = 3; }, "ERROR"},
    {"unknown byte order", [](ElfImage &i) { i.bytes[5] = 0; }, "ERROR"},
    {"no section table", [](ElfImage &i) { i.putWord(i.tableOffsetField, 0); }, "ERROR"},
    {"section table past the end", [](ElfImage &i) { i.putWord(i.tableOffsetField, 0xFFFFFFF0u); }, "ERROR"},
    {"section table at the largest offset", [](ElfImage &i) { i.putWord(i.tableOffsetField, ~0ull); }, "ERROR"},
    {"section headers too small", [](ElfImage &i) { Put16(i.bytes, i.entrySizeField, 8, i.bigEndian); }, "ERROR"},
    {"more sections than the file holds",
     [](ElfImage &i) { Put16(i.bytes, i.countField, 0xFF00, i.bigEndian); }, "ERROR"},
    {"names section out of range", [](ElfImage &i) { Put16(i.bytes, i.namesIndexField, 9, i.bigEndian); }, "ERROR"},
    {"name past the names section", [](ElfImage &i) { Put32(i.bytes, i.header(1), 0xFFFFFFF0u, i.bigEndian); }, "ERROR"},
    {"name without terminator",
     [](ElfImage &i) { i.putWord(i.sizeField(2), 10); }, "ERROR"},
    {"names section past the end", [](ElfImage &i) { i.putWord(i.offsetField(2), 0xFFFFFF00u); }, "ERROR"},
    {"version section past the end", [](ElfImage &i) { i.putWord(i.offsetField(1), 0xFFFFFF00u); }, "ERROR"},
    {"version section longer than the file", [](ElfImage &i) { i.putWord(i.sizeField(1), 0xFFFFFFFFu); }, "ERROR"},
    {"version section that takes no room", [](ElfImage &i) { Put32(i.bytes, i.typeField(1), 8, i.bigEndian); }, "ERROR"},
    {"version section of no length", [](ElfImage &i) { i.putWord(i.sizeField(1), 0); }, "ERROR"},
    {"section count kept in the first header",
     [](ElfImage &i) {
         Put16(i.bytes, i.countField, 0, i.bigEndian);
         i.putWord(i.sizeField(0), 3);
     },
     "1.2.3.4"},
    {"names index kept in the first header",
     [](ElfImage &i) {
         Put16(i.bytes, i.namesIndexField, 0xFFFF, i.bigEndian);
         Put32(i.bytes, i.linkField(0), 2, i.bigEndian);
     },
     "1.2.3.4"},
    {"section count in the first header larger than the file",
     [](ElfImage &i) {
         Put16(i.bytes, i.countField, 0, i.bigEndian);
         i.putWord(i.sizeField(0), 0xFFFFFFFFu);
     },
     "ERROR"},
    {"cut inside the file header", [](ElfImage &i) { i.bytes.resize(20); }, "ERROR"},
    {"cut inside the section table", [](ElfImage &i) { i.bytes.resize(i.header(2) + 4); }, "ERROR"},
};

} // namespace

TEST(MalformedElf, EachBrokenFieldYieldsErrorOrTheValue)
{
    for (const bool is64 : {false, true}) {
        for (const bool bigEndian : {false, true}) {
            for (const ElfBreak &sample : kElfBreaks) {
                ElfImage image = BuildElf(is64, bigEndian, sampleBlock());
                sample.apply(image);
                EXPECT_EQ(versionOf(image.bytes), QString::fromLatin1(sample.expected))
                    << sample.name << (is64 ? " (ELF64" : " (ELF32") << (bigEndian ? ", big-endian)" : ")");
            }
        }
    }
}
