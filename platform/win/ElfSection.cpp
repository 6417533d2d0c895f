#include "platform/win/ElfSection.h"

#include <algorithm>
#include <cstring>

namespace win::version {

namespace {

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned char kClass32 = 1;
constexpr unsigned char kClass64 = 2;
constexpr unsigned char kLittleEndian = 1;
constexpr unsigned char kBigEndian = 2;
constexpr std::uint32_t kNoBits = 8;            // SHT_NOBITS: the section takes no room in the file
constexpr std::uint16_t kExtendedIndex = 0xFFFF; // SHN_XINDEX
constexpr std::uint64_t kMaxContents = 0x10000;

struct SectionHeader
{
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

class ElfFile
{
public:
    explicit ElfFile(const ByteSource &source) : m_source(source) {}

    bool load()
    {
        unsigned char ident[16];
        if (!m_source.read(0, ident, sizeof ident) || std::memcmp(ident, kElfMagic, sizeof kElfMagic) != 0)
            return false;
        if (ident[4] != kClass32 && ident[4] != kClass64)
            return false;
        if (ident[5] != kLittleEndian && ident[5] != kBigEndian)
            return false;
        m_is64 = ident[4] == kClass64;
        m_bigEndian = ident[5] == kBigEndian;

        std::uint16_t entrySize = 0;
        std::uint16_t count = 0;
        std::uint16_t namesIndex = 0;
        if (m_is64) {
            if (!m_source.u64(0x28, m_tableOffset, m_bigEndian) || !m_source.u16(0x3A, entrySize, m_bigEndian)
                || !m_source.u16(0x3C, count, m_bigEndian) || !m_source.u16(0x3E, namesIndex, m_bigEndian))
                return false;
        } else {
            std::uint32_t offset = 0;
            if (!m_source.u32(0x20, offset, m_bigEndian) || !m_source.u16(0x2E, entrySize, m_bigEndian)
                || !m_source.u16(0x30, count, m_bigEndian) || !m_source.u16(0x32, namesIndex, m_bigEndian))
                return false;
            m_tableOffset = offset;
        }
        if (m_tableOffset == 0 || entrySize < (m_is64 ? 64 : 40) || !m_source.contains(m_tableOffset, entrySize))
            return false;
        m_entrySize = entrySize;

        // With many sections the count and the names' index move into the first section header.
        m_count = count;
        std::uint64_t namesSection = namesIndex;
        if (count == 0 || namesIndex == kExtendedIndex) {
            SectionHeader first;
            if (!header(0, first, true))
                return false;
            if (count == 0)
                m_count = first.size;
            if (namesIndex == kExtendedIndex)
                namesSection = first.link;
        }
        if (m_count > (m_source.size() - m_tableOffset) / m_entrySize)
            return false;
        return header(namesSection, m_names);
    }

    std::uint64_t count() const { return m_count; }

    bool header(std::uint64_t index, SectionHeader &out, bool ignoreCount = false) const
    {
        if (!ignoreCount && index >= m_count)
            return false;
        const std::uint64_t at = m_tableOffset + index * m_entrySize;
        if (m_is64) {
            return m_source.u32(at, out.name, m_bigEndian) && m_source.u32(at + 4, out.type, m_bigEndian)
                   && m_source.u64(at + 24, out.offset, m_bigEndian) && m_source.u64(at + 32, out.size, m_bigEndian)
                   && m_source.u32(at + 40, out.link, m_bigEndian);
        }
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        if (!m_source.u32(at, out.name, m_bigEndian) || !m_source.u32(at + 4, out.type, m_bigEndian)
            || !m_source.u32(at + 16, offset, m_bigEndian) || !m_source.u32(at + 20, size, m_bigEndian)
            || !m_source.u32(at + 24, out.link, m_bigEndian))
            return false;
        out.offset = offset;
        out.size = size;
        return true;
    }

    // Whether the section's name, read from the names section, is name (with its terminator).
    bool nameIs(const SectionHeader &section, const char *name) const
    {
        const std::size_t length = std::strlen(name) + 1;
        if (m_names.type == kNoBits || section.name > m_names.size || length > m_names.size - section.name
            || !m_source.contains(m_names.offset, m_names.size))
            return false;
        std::vector<char> bytes(length);
        return m_source.read(m_names.offset + section.name, bytes.data(), length)
               && std::memcmp(bytes.data(), name, length) == 0;
    }

private:
    const ByteSource &m_source;
    bool m_is64 = false;
    bool m_bigEndian = false;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_entrySize = 0;
    std::uint64_t m_count = 0;
    SectionHeader m_names;
};

} // namespace

bool ReadElfVersionSection(const ByteSource &source, std::vector<unsigned char> &contents)
{
    ElfFile file(source);
    if (!file.load())
        return false;
    for (std::uint64_t i = 1; i < file.count(); ++i) {
        SectionHeader section;
        if (!file.header(i, section))
            return false;
        if (!file.nameIs(section, kElfVersionSection))
            continue;
        if (section.type == kNoBits || !source.contains(section.offset, section.size))
            return false;
        const std::uint64_t length = std::min(section.size, kMaxContents);
        if (length == 0)
            return false;
        contents.resize(static_cast<std::size_t>(length));
        return source.read(section.offset, contents.data(), contents.size());
    }
    return false;
}

} // namespace win::version
