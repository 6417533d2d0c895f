#include "platform/win/VersionInfo.h"

#include "platform/win/VersionBlock.h"
#include "platform/win/VersionBuffer.h"
#include "platform/win/VersionResourceFile.h"

#include <cstring>
#include <vector>

namespace {

bool readResource(const char *fileName, std::vector<unsigned char> &resource)
{
    const win::version::FileSource file(fileName);
    return file.isOpen() && win::version::ReadVersionResource(file, resource);
}

} // namespace

namespace win::version {

std::size_t VersionInfoSize(const void *resource, std::size_t resourceLength)
{
    const std::size_t length = VersionBlockLength(static_cast<const unsigned char *>(resource), resourceLength);
    return length == 0 ? 0 : VersionBufferSize(length);
}

bool FillVersionInfo(const void *resource, std::size_t resourceLength, void *buffer, std::size_t bufferLength)
{
    return FillVersionBuffer(static_cast<const unsigned char *>(resource), resourceLength, buffer, bufferLength);
}

} // namespace win::version

DWORD GetFileVersionInfoSizeA(const char *fileName, DWORD *handle)
{
    if (handle)
        *handle = 0;
    std::vector<unsigned char> resource;
    if (!readResource(fileName, resource))
        return 0;
    return static_cast<DWORD>(win::version::VersionInfoSize(resource.data(), resource.size()));
}

BOOL GetFileVersionInfoA(const char *fileName, DWORD handle, DWORD length, void *data)
{
    (void)handle;
    std::vector<unsigned char> resource;
    if (!data || !readResource(fileName, resource))
        return 0;
    return win::version::FillVersionInfo(resource.data(), resource.size(), data, length) ? 1 : 0;
}

BOOL VerQueryValueA(const void *block, const char *subBlock, void **buffer, UINT *length)
{
    if (!block || !subBlock || !buffer || !length)
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(block);
    const std::size_t blockLength = std::size_t(bytes[0]) | (std::size_t(bytes[1]) << 8);
    win::version::VersionNode node;
    if (!win::version::FindVersionNode(bytes, blockLength, subBlock, node))
        return 0;
    if (!node.isText()) {
        *buffer = const_cast<unsigned char *>(bytes + node.valueOffset);
        *length = static_cast<UINT>(node.valueBytes);
        return 1;
    }
    const char *text = win::version::VersionBufferText(bytes, node.valueOffset);
    if (!text)
        return 0;
    *buffer = const_cast<char *>(text);
    *length = node.valueBytes == 0 ? 0 : static_cast<UINT>(std::strlen(text) + 1);
    return 1;
}
