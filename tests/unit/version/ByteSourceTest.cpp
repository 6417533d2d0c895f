// A file read through FileSource gives exactly the bytes that the same data gives from memory, for small
// reads that the file source serves from the stretch it read last and for reads that pass its edges.
#include "platform/win/ByteSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

TEST(FileSource, ReadsWhatMemoryHoldsAcrossItsWindows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + QStringLiteral("/bytes.bin")).toStdString();
    // 10,001 bytes: two whole windows of 4,096 and a part, no two neighbours alike.
    std::vector<unsigned char> bytes(10001);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + i / 256) & 0xFF);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

    const win::version::FileSource file(path.c_str());
    const win::version::MemorySource memory(bytes.data(), bytes.size());
    ASSERT_TRUE(file.isOpen());
    ASSERT_EQ(file.size(), bytes.size());

    struct Case
    {
        const char *name;
        std::uint64_t offset;
        size_t length;
        bool inside;
    };
    const Case cases[] = {
        {"first bytes", 0, 4, true},
        {"inside the first window", 100, 8, true},
        {"back before the window", 50, 2, true},
        {"across a window's end", 4094, 4, true},
        {"the last whole window", 8192, 1809, true},
        {"the very last byte", 10000, 1, true},
        {"more than a window at once", 1000, 5000, true},
        {"the whole file", 0, 10001, true},
        {"one byte past the end", 10000, 2, false},
        {"wholly past the end", 10001, 1, false},
        {"nothing at the end", 10001, 0, true},
    };
    // Twice over: the second pass meets windows that the first one left behind.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case &c : cases) {
            std::vector<unsigned char> fromFile(c.length, 0xAA), fromMemory(c.length, 0x55);
            EXPECT_EQ(file.read(c.offset, fromFile.data(), c.length), c.inside) << c.name;
            EXPECT_EQ(memory.read(c.offset, fromMemory.data(), c.length), c.inside) << c.name;
            if (c.inside) {
                EXPECT_EQ(fromFile, fromMemory) << c.name;
            }
        }
    }
    std::uint32_t value = 0, expected = 0;
    ASSERT_TRUE(file.u32(4095, value, true));
    ASSERT_TRUE(memory.u32(4095, expected, true));
    EXPECT_EQ(value, expected);
}

TEST(FileSource, AFileCutShortAfterOpeningReadsAsUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + QStringLiteral("/short.bin")).toStdString();
    std::ofstream(path, std::ios::binary) << std::string(6000, 'x');
    const win::version::FileSource file(path.c_str());
    ASSERT_TRUE(file.isOpen());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(100, 'y');
    char out[8];
    EXPECT_FALSE(file.read(5000, out, sizeof out));
}
