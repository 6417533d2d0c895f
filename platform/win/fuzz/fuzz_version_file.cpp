// The input is a whole file: a PE image, an ELF executable or anything else.
#include "FuzzQuery.h"

#include "platform/win/VersionResourceFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const win::version::MemorySource source(data, size);
    std::vector<unsigned char> resource;
    if (!win::version::ReadVersionResource(source, resource))
        return 0;
    const std::size_t needed = win::version::VersionInfoSize(resource.data(), resource.size());
    if (needed == 0)
        return 0;
    std::vector<unsigned char> buffer(needed);
    if (win::version::FillVersionInfo(resource.data(), resource.size(), buffer.data(), buffer.size()))
        fuzz::queryAll(buffer);
    return 0;
}
