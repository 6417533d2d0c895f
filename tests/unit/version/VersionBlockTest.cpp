// GetVersionInfoValue and VerQueryValueA on blocks made to measure: which value the lookup finds, and that
// blocks whose lengths lie, whose keys run on or which are cut short are read safely.
#include "Fixtures.h"

#include "app/DataUnit.h"
#include "platform/win/VersionScript.h"

#include <QStringView>

#include <cstring>
#include <functional>

namespace {

std::vector<unsigned char> block(const char *items, const char *translation = "0x409, 1252")
{
    const std::string script = std::string("1 VERSIONINFO\nFILEVERSION 1,2,3,4\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n")
                               + items + " END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", "
                               + translation + "\n END\nEND\n";
    return win::version::WriteVersionBlock(win::version::ParseVersionScript(script));
}

const char *const kTable = "  BLOCK \"040904E4\"\n  BEGIN\n   VALUE \"FileVersion\", \"1.2.3.4\"\n  END\n";

QString fileVersion(const std::vector<unsigned char> &resource)
{
    const std::vector<unsigned char> buffer = fixtures::filled(resource);
    if (buffer.empty())
        return QStringLiteral("<no buffer>");
    return GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QStringLiteral("FileVersion"));
}

// The offset of the node whose key is key (the first such node).
std::size_t nodeAt(const std::vector<unsigned char> &bytes, std::u16string_view key)
{
    std::vector<unsigned char> pattern;
    for (char16_t unit : key) {
        pattern.push_back(static_cast<unsigned char>(unit & 0xFF));
        pattern.push_back(static_cast<unsigned char>(unit >> 8));
    }
    pattern.push_back(0);
    pattern.push_back(0);
    const auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return found == bytes.end() ? 0 : std::size_t(found - bytes.begin()) - 6;
}

void put16(std::vector<unsigned char> &bytes, std::size_t offset, unsigned value)
{
    bytes[offset] = static_cast<unsigned char>(value & 0xFF);
    bytes[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

} // namespace

TEST(VersionInfoValue, WhichValueTheLookupFinds)
{
    struct Case
    {
        const char *name;
        std::vector<unsigned char> resource;
        const char *expected;
    };
    const Case cases[] = {
        {"upper-case table key from the lower-case path", block(kTable), "1.2.3.4"},
        {"lower-case table key",
         block("  BLOCK \"040904e4\"\n  BEGIN\n   VALUE \"fileversion\", \"1.2.3.4\"\n  END\n"), "1.2.3.4"},
        {"no FileVersion in the table",
         block("  BLOCK \"040904E4\"\n  BEGIN\n   VALUE \"ProductName\", \"x\"\n  END\n"), ""},
        {"an empty FileVersion", block("  BLOCK \"040904E4\"\n  BEGIN\n   VALUE \"FileVersion\", \"\"\n  END\n"), ""},
        {"only a later translation has a table", block(kTable, "0x407, 1252, 0x409, 1252"), ""},
        {"the first translation has a table", block(kTable, "0x409, 1252, 0x407, 1252"), "1.2.3.4"},
        {"a table for another code page", block(kTable, "0x409, 1200"), ""},
        {"translation table too short", block(kTable, "0x409"), ""},
        {"no string tables at all", block(""), ""},
    };
    for (const Case &sample : cases)
        EXPECT_EQ(fileVersion(sample.resource), QString::fromUtf8(sample.expected)) << sample.name;
}

TEST(VersionInfoValue, NoTranslationTableYieldsEmpty)
{
    const std::vector<unsigned char> resource = win::version::WriteVersionBlock(win::version::ParseVersionScript(
        "1 VERSIONINFO\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904E4\"\n  BEGIN\n"
        "   VALUE \"FileVersion\", \"1.2.3.4\"\n  END\n END\nEND\n"));
    EXPECT_EQ(fileVersion(resource), QString());
}

// Each case breaks one length or key of a sound block; the lookup stays inside the block.
TEST(VersionInfoValue, BlocksWhoseLengthsLie)
{
    struct Case
    {
        const char *name;
        std::function<void(std::vector<unsigned char> &)> apply;
        const char *expected;
    };
    const Case cases[] = {
        {"sound", [](auto &) {}, "1.2.3.4"},
        {"value length past its node", [](auto &b) { put16(b, nodeAt(b, u"FileVersion") + 2, 0xFFFF); }, "1.2.3.4"},
        // The terminator becomes a letter: the value ends where its length or, failing that, its node ends.
        {"value without terminator",
         [](auto &b) {
             const std::size_t at = nodeAt(b, u"FileVersion");
             put16(b, at + 2, 7);
             put16(b, at + 32 + 14, 0x41);
         },
         "1.2.3.4"},
        {"value without terminator, its length past its node",
         [](auto &b) {
             const std::size_t at = nodeAt(b, u"FileVersion");
             put16(b, at + 2, 0xFFFF);
             put16(b, at + 32 + 14, 0x41);
         },
         "1.2.3.4A"},
        {"string node longer than its table", [](auto &b) { put16(b, nodeAt(b, u"FileVersion"), 0xFFF0); }, "1.2.3.4"},
        {"table of length 0", [](auto &b) { put16(b, nodeAt(b, u"040904E4"), 0); }, ""},
        {"table shorter than its header", [](auto &b) { put16(b, nodeAt(b, u"040904E4"), 4); }, ""},
        {"table ending inside its key", [](auto &b) { put16(b, nodeAt(b, u"040904E4"), 10); }, ""},
        {"string key without terminator",
         [](auto &b) {
             const std::size_t at = nodeAt(b, u"FileVersion");
             const std::size_t end = at + (b[at] | (b[at + 1] << 8));
             for (std::size_t i = at + 6; i + 1 < end; i += 2)
                 put16(b, i, 0x42);
         },
         ""},
        {"StringFileInfo longer than the block", [](auto &b) { put16(b, nodeAt(b, u"StringFileInfo"), 0xFFFF); }, ""},
        {"translation length past its node",
         [](auto &b) { put16(b, nodeAt(b, u"Translation") + 2, 0xFFFF); }, "1.2.3.4"},
        {"translation as text", [](auto &b) { put16(b, nodeAt(b, u"Translation") + 4, 1); }, ""},
        {"root shorter than the block", [](auto &b) { put16(b, 0, 0x40); }, ""},
        {"root longer than the block", [](auto &b) { put16(b, 0, 0xFFFF); }, "1.2.3.4"},
    };
    for (const Case &sample : cases) {
        std::vector<unsigned char> resource = block(kTable);
        sample.apply(resource);
        EXPECT_EQ(fileVersion(resource), QString::fromUtf8(sample.expected)) << sample.name;
    }
}

TEST(VersionInfoValue, EveryCutOfTheBlockAndOfTheBufferIsSafe)
{
    const std::vector<unsigned char> resource = block(kTable);
    for (std::size_t length = 0; length < resource.size(); ++length) {
        const std::vector<unsigned char> cut(resource.begin(), resource.begin() + long(length));
        const QString value = fileVersion(cut);
        ASSERT_TRUE(value == QStringLiteral("<no buffer>") || value.isEmpty()) << length;
    }
    EXPECT_EQ(fileVersion(resource), QStringLiteral("1.2.3.4"));

    // A caller's buffer that is too small keeps the front of the block, its length set to what was kept.
    const std::size_t needed = win::version::VersionInfoSize(resource.data(), resource.size());
    for (std::size_t offered = 0; offered <= needed; ++offered) {
        std::vector<unsigned char> buffer(offered + 1, 0xEE);
        const bool filled = win::version::FillVersionInfo(resource.data(), resource.size(), buffer.data(), offered);
        ASSERT_EQ(buffer[offered], 0xEE) << "written past " << offered;
        if (!filled)
            continue;
        ASSERT_LE(std::size_t(buffer[0] | (buffer[1] << 8)), resource.size());
        const QString value = GetVersionInfoValue(buffer.data(), quint32(offered), QStringLiteral("FileVersion"));
        ASSERT_TRUE(value.isEmpty() || (offered == needed && value == QStringLiteral("1.2.3.4"))) << offered;
    }
}

TEST(VerQueryValue, PathsLengthsAndMisses)
{
    const std::vector<unsigned char> buffer = fixtures::filled(block(
        "  BLOCK \"040904E4\"\n  BEGIN\n   VALUE \"FileVersion\", \"1.2.3.4\"\n   VALUE \"Empty\", \"\"\n"
        "   VALUE \"Name\", \"\xe2\x82\xac \xf0\x9f\x98\x80\"\n  END\n"));
    ASSERT_FALSE(buffer.empty());
    void *value = nullptr;
    UINT length = 0;

    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\", &value, &length));
    EXPECT_EQ(length, 52u);
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\\\StringFileInfo\\\\040904e4\\FileVersion\\", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "1.2.3.4");
    EXPECT_EQ(length, 8u);
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\Empty", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "");
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\Name", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "\xe2\x82\xac \xf0\x9f\x98\x80"); // a BMP sign and a surrogate pair
    EXPECT_EQ(length, 9u);

    EXPECT_FALSE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\FileVersio", &value, &length));
    EXPECT_FALSE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\FileVersion\\More", &value, &length));
    EXPECT_FALSE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E5\\FileVersion", &value, &length));
    EXPECT_FALSE(VerQueryValueA(buffer.data(), nullptr, &value, &length));
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));

    // A value name longer than the 1,024 characters of the formatted path is cut off there and not found.
    EXPECT_EQ(GetVersionInfoValue(buffer.data(), quint32(buffer.size()), QString(2000, QLatin1Char('F'))), QString());
}

TEST(VersionScript, RejectsWhatItDoesNotKnowWithTheLine)
{
    const char *const broken[] = {
        "1 VERSIONINFO\nFILEVERSION 1,2,3\nBEGIN\nEND\n",
        "1 VERSIONINFO\nBEGIN\n BLOCK \"x\"\n",
        "1 VERSIONINFO\nBEGIN\n VALUE \"Translation\", 0x12345\nEND\n",
        "1 VERSIONINFO\nBEGIN\n VALUE \"a\", \"unterminated\nEND\n",
        "1 VERSIONINFO\nICON 1\nBEGIN\nEND\n",
        "1 MENU\nBEGIN\nEND\n",
        "1 VERSIONINFO\nBEGIN\nEND\nEND\n",
    };
    for (const char *script : broken)
        EXPECT_THROW(win::version::ParseVersionScript(script), win::version::VersionScriptError) << script;
    try {
        win::version::ParseVersionScript("// comment\n#pragma code_page(65001)\n1 VERSIONINFO\nBEGIN\n  BLOCK 3\nEND\n");
        FAIL() << "no error";
    } catch (const win::version::VersionScriptError &error) {
        EXPECT_STREQ(error.what(), "line 5: expected a string");
    }
}
