#include "platform/win/VersionBuffer.h"

#include "platform/win/Utf.h"
#include "platform/win/VersionBlock.h"

#include <algorithm>
#include <cstring>

namespace win::version {

namespace {

constexpr unsigned char kMarker[4] = {'V', 'I', 'u', '8'};

std::size_t align4(std::size_t offset)
{
    return (offset + 3) & ~std::size_t(3);
}

std::size_t rootLength(const unsigned char *block)
{
    return std::size_t(block[0]) | (std::size_t(block[1]) << 8);
}

// Writes the 8-bit text of every text value under node, down to the depth that lookups reach.
void convertText(unsigned char *buffer, std::size_t blockLength, const VersionNode &node, int depth)
{
    unsigned char *area = buffer + align4(blockLength) + sizeof kMarker;
    if (node.isText() && node.valueBytes >= 2) {
        const std::size_t count = node.valueBytes / 2;
        std::u16string units;
        units.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = node.valueOffset + 2 * i;
            const char16_t unit = static_cast<char16_t>(buffer[at] | (buffer[at + 1] << 8));
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        char *text = reinterpret_cast<char *>(area + 3 * (node.valueOffset / 2));
        const std::size_t written = Utf16ToUtf8(units.data(), units.size(), text);
        text[written] = '\0';
    }
    if (depth >= kMaxVersionDepth)
        return;
    ForEachVersionChild(buffer, node, [&](const VersionNode &child) {
        convertText(buffer, blockLength, child, depth + 1);
        return true;
    });
}

} // namespace

std::size_t VersionBufferSize(std::size_t blockLength)
{
    return align4(align4(blockLength) + sizeof kMarker + 3 * (blockLength / 2) + 1);
}

std::size_t VersionBlockLength(const unsigned char *resource, std::size_t resourceLength)
{
    if (!resource)
        return 0;
    const std::size_t length = std::min(resourceLength, std::size_t(0xFFFF));
    VersionNode root;
    if (!ParseVersionNode(resource, length, 0, root))
        return 0;
    return root.end;
}

bool FillVersionBuffer(const unsigned char *resource, std::size_t resourceLength, void *out, std::size_t outLength)
{
    std::size_t length = VersionBlockLength(resource, resourceLength);
    if (length == 0 || !out)
        return false;
    // Keep the longest part of the block whose buffer fits.
    while (length > 0 && VersionBufferSize(length) > outLength)
        length = outLength > 16 ? std::min(length - 1, (outLength - 16) * 2 / 5) : 0;
    if (length < 6)
        return false;

    auto *buffer = static_cast<unsigned char *>(out);
    const std::size_t used = VersionBufferSize(length);
    std::memset(buffer, 0, used);
    std::memcpy(buffer, resource, length);
    buffer[0] = static_cast<unsigned char>(length & 0xFF);
    buffer[1] = static_cast<unsigned char>(length >> 8);
    std::memcpy(buffer + align4(length), kMarker, sizeof kMarker);

    VersionNode root;
    // Cutting the block may have cut the root's key: then there is nothing to read.
    if (!ParseVersionNode(buffer, length, 0, root))
        return false;
    convertText(buffer, length, root, 0);
    return true;
}

const char *VersionBufferText(const unsigned char *buffer, std::size_t valueOffset)
{
    const std::size_t length = rootLength(buffer);
    const unsigned char *marker = buffer + align4(length);
    if (std::memcmp(marker, kMarker, sizeof kMarker) != 0 || valueOffset > length)
        return nullptr;
    return reinterpret_cast<const char *>(marker + sizeof kMarker + 3 * (valueOffset / 2));
}

} // namespace win::version
