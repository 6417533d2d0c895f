#include "platform/win/VersionResourceFile.h"

#include "platform/win/ElfSection.h"
#include "platform/win/PeResource.h"

namespace win::version {

bool ReadVersionResource(const ByteSource &source, std::vector<unsigned char> &resource)
{
    unsigned char magic[2] = {0, 0};
    if (!source.read(0, magic, sizeof magic))
        return false;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return ReadPeVersionResource(source, resource);
    if (magic[0] == 0x7F && magic[1] == 'E')
        return ReadElfVersionSection(source, resource);
    return false;
}

} // namespace win::version
