#include "platform/win/VersionBlockWriter.h"

#include <stdexcept>

namespace win::version {

namespace {

void putU16(std::vector<unsigned char> &out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putU32(std::vector<unsigned char> &out, std::uint32_t value)
{
    putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

void pad4(std::vector<unsigned char> &out, std::size_t start)
{
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
}

void writeNode(const VersionBlockNode &node, std::vector<unsigned char> &out)
{
    const std::size_t start = out.size();
    putU16(out, 0); // the length, known at the end
    putU16(out, node.valueLength);
    putU16(out, node.type);
    for (char16_t unit : node.key)
        putU16(out, static_cast<std::uint16_t>(unit));
    putU16(out, 0);
    if (!node.value.empty() || !node.children.empty())
        pad4(out, start);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        pad4(out, start);
        writeNode(node.children[i], out);
    }
    const std::size_t length = out.size() - start;
    if (length > 0xFFFF)
        throw std::length_error("a version block node is longer than 65535 bytes");
    out[start] = static_cast<unsigned char>(length & 0xFF);
    out[start + 1] = static_cast<unsigned char>(length >> 8);
}

} // namespace

VersionBlockNode VersionBlockNode::block(std::u16string key, std::vector<VersionBlockNode> children)
{
    VersionBlockNode node;
    node.key = std::move(key);
    node.type = 1;
    node.children = std::move(children);
    return node;
}

VersionBlockNode VersionBlockNode::text(std::u16string key, const std::u16string &value)
{
    VersionBlockNode node;
    node.key = std::move(key);
    node.type = 1;
    if (value.size() + 1 > 0xFFFF)
        throw std::length_error("a version string is longer than 65534 characters");
    node.valueLength = static_cast<std::uint16_t>(value.size() + 1);
    for (char16_t unit : value)
        putU16(node.value, static_cast<std::uint16_t>(unit));
    putU16(node.value, 0);
    return node;
}

VersionBlockNode VersionBlockNode::binary(std::u16string key, std::vector<unsigned char> value)
{
    VersionBlockNode node;
    node.key = std::move(key);
    node.type = 0;
    if (value.size() > 0xFFFF)
        throw std::length_error("a version value is longer than 65535 bytes");
    node.valueLength = static_cast<std::uint16_t>(value.size());
    node.value = std::move(value);
    return node;
}

std::vector<unsigned char> WriteFixedFileInfo(const FixedFileInfo &info)
{
    std::vector<unsigned char> out;
    putU32(out, 0xFEEF04BD);
    putU32(out, 0x00010000);
    putU32(out, (std::uint32_t(info.fileVersion[0]) << 16) | info.fileVersion[1]);
    putU32(out, (std::uint32_t(info.fileVersion[2]) << 16) | info.fileVersion[3]);
    putU32(out, (std::uint32_t(info.productVersion[0]) << 16) | info.productVersion[1]);
    putU32(out, (std::uint32_t(info.productVersion[2]) << 16) | info.productVersion[3]);
    putU32(out, info.fileFlagsMask);
    putU32(out, info.fileFlags);
    putU32(out, info.fileOS);
    putU32(out, info.fileType);
    putU32(out, info.fileSubtype);
    putU32(out, 0); // file date, high and low
    putU32(out, 0);
    return out;
}

VersionBlockNode VersionRoot(const FixedFileInfo &info, std::vector<VersionBlockNode> children)
{
    VersionBlockNode root = VersionBlockNode::binary(u"VS_VERSION_INFO", WriteFixedFileInfo(info));
    root.children = std::move(children);
    return root;
}

std::vector<unsigned char> WriteVersionBlock(const VersionBlockNode &root)
{
    std::vector<unsigned char> out;
    writeNode(root, out);
    return out;
}

} // namespace win::version
