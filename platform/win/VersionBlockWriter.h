#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win::version {

// A node of a version block to be written: the program's own resource at build time, and blocks made to
// measure in tests.
struct VersionBlockNode
{
    std::u16string key;
    std::uint16_t type = 1;            // 1 for text, 0 for binary
    std::uint16_t valueLength = 0;     // as it is to be written: characters for text, bytes for binary
    std::vector<unsigned char> value;  // the value's bytes
    std::vector<VersionBlockNode> children;

    // A BLOCK: a text node with children and no value.
    static VersionBlockNode block(std::u16string key, std::vector<VersionBlockNode> children = {});
    // A text VALUE: its UTF-16 text with a terminator, its length counted in characters with the terminator.
    static VersionBlockNode text(std::u16string key, const std::u16string &value);
    // A binary VALUE such as the translation table.
    static VersionBlockNode binary(std::u16string key, std::vector<unsigned char> value);
};

// The fields of VS_FIXEDFILEINFO that a resource script sets.
struct FixedFileInfo
{
    std::uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::uint16_t productVersion[4] = {0, 0, 0, 0};
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
};

// The 52 bytes of VS_FIXEDFILEINFO, with its signature and structure version.
std::vector<unsigned char> WriteFixedFileInfo(const FixedFileInfo &info);

// The root VS_VERSION_INFO node with the fixed information as its value.
VersionBlockNode VersionRoot(const FixedFileInfo &info, std::vector<VersionBlockNode> children);

// The binary block, laid out as Windows' resource compilers lay it out: each part on a 32-bit boundary, no
// padding after a node's last part. Throws std::length_error when a node outgrows its 16-bit length.
std::vector<unsigned char> WriteVersionBlock(const VersionBlockNode &root);

} // namespace win::version
