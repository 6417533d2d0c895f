// wvsprintfA as far as the version lookup uses it, and its 1,024-character bound.
#include "platform/win/Wsprintf.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

std::string format(const char *pattern, ...)
{
    char buffer[kWsprintfMaxChars + 1];
    va_list arguments;
    va_start(arguments, pattern);
    const int written = wvsprintfA(buffer, pattern, arguments);
    va_end(arguments);
    EXPECT_EQ(std::size_t(written), std::string(buffer).size());
    return buffer;
}

} // namespace

TEST(Wsprintf, TheFormatsOfTheLookup)
{
    EXPECT_EQ(format("\\StringFileInfo\\%.4x%.4x\\%s", 0x409u, 0x4E4u, "FileVersion"),
              "\\StringFileInfo\\040904e4\\FileVersion");
    EXPECT_EQ(format("%.4x|%.4X|%x|%X", 0xABCDEFu, 0xau, 0u, 0xBEEFu), "abcdef|000A|0|BEEF");
    EXPECT_EQ(format("%8x|%-8x|%08x|%-08x|", 0x1Fu, 0x1Fu, 0x1Fu, 0x1Fu), "      1f|1f      |0000001f|1f      |");
    EXPECT_EQ(format("[%s][%6s][%-6s][%.2s][%s]", "ab", "ab", "ab", "abcdef", static_cast<const char *>(nullptr)),
              "[ab][    ab][ab    ][ab][(null)]");
    EXPECT_EQ(format("100%% %q %"), "100% q ");
}

TEST(Wsprintf, WritesAtMost1024Characters)
{
    const std::string longText(5000, 'x');
    EXPECT_EQ(format("%s", longText.c_str()), std::string(1024, 'x'));
    EXPECT_EQ(format("ab%2000x", 1u), "ab" + std::string(1022, ' '));
    EXPECT_EQ(format("%.5000x", 1u).size(), 1024u);
    EXPECT_EQ(format(longText.c_str()).size(), 1024u);
    EXPECT_EQ(format("%99999999999999999999s", "a").size(), 1024u);
}
