#include "platform/win/VersionBlock.h"

#include "platform/win/Utf.h"

#include <string>

namespace win::version {

namespace {

std::size_t align4(std::size_t offset)
{
    return (offset + 3) & ~std::size_t(3);
}

std::uint16_t readU16(const unsigned char *data, std::size_t offset)
{
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

char16_t foldAscii(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

} // namespace

bool ParseVersionNode(const unsigned char *data, std::size_t limit, std::size_t offset, VersionNode &node)
{
    if (offset > limit || limit - offset < 6)
        return false;
    node = VersionNode{};
    node.offset = offset;
    node.length = readU16(data, offset);
    node.valueLength = readU16(data, offset + 2);
    node.type = readU16(data, offset + 4);
    if (node.length < 6)
        return false;
    node.end = offset + node.length <= limit ? offset + node.length : limit;

    node.keyOffset = offset + 6;
    std::size_t cursor = node.keyOffset;
    for (;;) {
        if (node.end - cursor < 2)
            return false;
        if (readU16(data, cursor) == 0)
            break;
        cursor += 2;
    }
    node.keyUnits = (cursor - node.keyOffset) / 2;

    const std::size_t afterKey = cursor + 2;
    node.valueOffset = align4(afterKey) <= node.end ? align4(afterKey) : node.end;
    const std::size_t declared = node.isText() ? std::size_t(node.valueLength) * 2 : node.valueLength;
    node.valueBytes = declared <= node.end - node.valueOffset ? declared : node.end - node.valueOffset;
    const std::size_t children = align4(node.valueOffset + node.valueBytes);
    node.childrenOffset = children <= node.end ? children : node.end;
    return true;
}

bool VersionKeyEquals(const unsigned char *data, const VersionNode &node, std::u16string_view wanted)
{
    if (wanted.size() != node.keyUnits)
        return false;
    for (std::size_t i = 0; i < node.keyUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(readU16(data, node.keyOffset + 2 * i));
        if (foldAscii(unit) != foldAscii(wanted[i]))
            return false;
    }
    return true;
}

bool FindVersionNode(const unsigned char *data, std::size_t limit, std::string_view path, VersionNode &node)
{
    VersionNode current;
    if (!data || !ParseVersionNode(data, limit, 0, current))
        return false;
    int depth = 0;
    std::size_t position = 0;
    while (position < path.size()) {
        const std::size_t separator = path.find('\\', position);
        const std::size_t stop = separator == std::string_view::npos ? path.size() : separator;
        const std::string_view component = path.substr(position, stop - position);
        position = stop + 1;
        if (component.empty())
            continue;
        if (++depth > kMaxVersionDepth)
            return false;
        const std::u16string key = Utf8ToUtf16(component);
        bool found = false;
        VersionNode match;
        ForEachVersionChild(data, current, [&](const VersionNode &child) {
            if (VersionKeyEquals(data, child, key)) {
                match = child;
                found = true;
                return false;
            }
            return true;
        });
        if (!found)
            return false;
        current = match;
    }
    node = current;
    return true;
}

} // namespace win::version
