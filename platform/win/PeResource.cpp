#include "platform/win/PeResource.h"

#include <algorithm>
#include <set>

namespace win::version {

namespace {

constexpr std::uint16_t kDosMagic = 0x5A4D;        // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoName = 1;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint64_t kMaxResource = 0x10000;

struct Section
{
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// Where the bytes at a relative virtual address lie in the file, and how many of them the section holds.
struct FileRange
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class PeImage
{
public:
    explicit PeImage(const ByteSource &source) : m_source(source) {}

    bool load(std::uint32_t &resourceRva)
    {
        std::uint16_t magic = 0;
        std::uint32_t peOffset = 0;
        std::uint32_t signature = 0;
        if (!m_source.u16(0, magic) || magic != kDosMagic || !m_source.u32(0x3C, peOffset)
            || !m_source.u32(peOffset, signature) || signature != kPeSignature)
            return false;

        const std::uint64_t coff = std::uint64_t(peOffset) + 4;
        std::uint16_t sectionCount = 0;
        std::uint16_t optionalSize = 0;
        if (!m_source.u16(coff + 2, sectionCount) || !m_source.u16(coff + 16, optionalSize))
            return false;

        const std::uint64_t optional = coff + 20;
        std::uint16_t optionalMagic = 0;
        if (!m_source.u16(optional, optionalMagic))
            return false;
        std::uint64_t countOffset = 0;
        std::uint64_t directoriesOffset = 0;
        if (optionalMagic == kPe32Magic) {
            countOffset = 92;
            directoriesOffset = 96;
        } else if (optionalMagic == kPe32PlusMagic) {
            countOffset = 108;
            directoriesOffset = 112;
        } else {
            return false;
        }
        const std::uint64_t resourceEntry = directoriesOffset + 8 * kResourceDirectoryIndex;
        std::uint32_t directoryCount = 0;
        if (optionalSize < resourceEntry + 8 || !m_source.u32(optional + countOffset, directoryCount)
            || directoryCount <= kResourceDirectoryIndex || !m_source.u32(optional + resourceEntry, resourceRva)
            || resourceRva == 0)
            return false;

        const std::uint64_t table = optional + optionalSize;
        if (!m_source.contains(table, std::uint64_t(sectionCount) * 40))
            return false;
        m_sections.reserve(sectionCount);
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t header = table + std::uint64_t(i) * 40;
            Section section;
            if (!m_source.u32(header + 8, section.virtualSize) || !m_source.u32(header + 12, section.virtualAddress)
                || !m_source.u32(header + 16, section.rawSize) || !m_source.u32(header + 20, section.rawOffset))
                return false;
            m_sections.push_back(section);
        }
        return true;
    }

    // The part of the file that backs rva, up to the end of its section's data and of the file.
    bool map(std::uint32_t rva, FileRange &range) const
    {
        for (const Section &section : m_sections) {
            if (rva < section.virtualAddress)
                continue;
            const std::uint64_t delta = rva - section.virtualAddress;
            if (delta >= section.rawSize)
                continue;
            const std::uint64_t offset = std::uint64_t(section.rawOffset) + delta;
            if (offset >= m_source.size())
                return false;
            range.offset = offset;
            range.length = std::min<std::uint64_t>(section.rawSize - delta, m_source.size() - offset);
            return true;
        }
        return false;
    }

private:
    const ByteSource &m_source;
    std::vector<Section> m_sections;
};

// The resource directory: every offset in it is relative to its start and must stay inside its section.
class ResourceTree
{
public:
    ResourceTree(const ByteSource &source, FileRange range) : m_source(source), m_range(range) {}

    bool read32(std::uint64_t offset, std::uint32_t &value) const
    {
        return offset <= m_range.length && m_range.length - offset >= 4
               && m_source.u32(m_range.offset + offset, value);
    }

    // Finds, in the directory at that offset, the entry with the id wanted (or the first one when wanted is
    // kAny, or when orFirst allows it and the id is missing); returns its offset-to-data word.
    static constexpr std::uint32_t kAny = 0xFFFFFFFFu;
    bool entry(std::uint32_t directory, std::uint32_t wanted, bool orFirst, std::uint32_t &target)
    {
        // A directory met twice means that the tree loops back on itself.
        if (!m_visited.insert(directory).second)
            return false;
        std::uint32_t counts = 0;
        if (!read32(std::uint64_t(directory) + 12, counts))
            return false;
        const std::uint64_t count = (counts & 0xFFFF) + (counts >> 16);
        bool haveFirst = false;
        std::uint32_t first = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = std::uint64_t(directory) + 16 + 8 * i;
            std::uint32_t name = 0;
            std::uint32_t data = 0;
            if (!read32(at, name) || !read32(at + 4, data))
                return false;
            if (!haveFirst) {
                haveFirst = true;
                first = data;
                if (wanted == kAny)
                    break;
            }
            if ((name & kHighBit) == 0 && name == wanted) {
                target = data;
                return true;
            }
        }
        if (haveFirst && (wanted == kAny || orFirst)) {
            target = first;
            return true;
        }
        return false;
    }

private:
    const ByteSource &m_source;
    FileRange m_range;
    std::set<std::uint32_t> m_visited;
};

bool isDirectory(std::uint32_t target)
{
    return (target & kHighBit) != 0;
}

} // namespace

bool ReadPeVersionResource(const ByteSource &source, std::vector<unsigned char> &resource)
{
    PeImage image(source);
    std::uint32_t resourceRva = 0;
    FileRange range;
    if (!image.load(resourceRva) || !image.map(resourceRva, range))
        return false;

    ResourceTree tree(source, range);
    std::uint32_t byType = 0;
    std::uint32_t byName = 0;
    std::uint32_t byLanguage = 0;
    if (!tree.entry(0, kRtVersion, false, byType) || !isDirectory(byType)
        || !tree.entry(byType & ~kHighBit, kVersionInfoName, true, byName) || !isDirectory(byName)
        || !tree.entry(byName & ~kHighBit, ResourceTree::kAny, false, byLanguage) || isDirectory(byLanguage))
        return false;

    std::uint32_t dataRva = 0;
    std::uint32_t dataSize = 0;
    if (!tree.read32(byLanguage, dataRva) || !tree.read32(std::uint64_t(byLanguage) + 4, dataSize))
        return false;
    FileRange data;
    if (!image.map(dataRva, data))
        return false;
    const std::uint64_t length = std::min({std::uint64_t(dataSize), data.length, kMaxResource});
    if (length == 0)
        return false;
    resource.resize(static_cast<std::size_t>(length));
    return source.read(data.offset, resource.data(), resource.size());
}

} // namespace win::version
