#include "PeBuilder.h"

namespace {

void putBytes(std::vector<unsigned char> &bytes, std::size_t offset, std::uint64_t value, int count, bool bigEndian)
{
    if (bytes.size() < offset + count)
        bytes.resize(offset + count);
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (bigEndian ? count - 1 - i : i);
        bytes[offset + i] = static_cast<unsigned char>((value >> shift) & 0xFF);
    }
}

} // namespace

void Put16(std::vector<unsigned char> &bytes, std::size_t offset, std::uint16_t value, bool bigEndian)
{
    putBytes(bytes, offset, value, 2, bigEndian);
}

void Put32(std::vector<unsigned char> &bytes, std::size_t offset, std::uint32_t value, bool bigEndian)
{
    putBytes(bytes, offset, value, 4, bigEndian);
}

void Put64(std::vector<unsigned char> &bytes, std::size_t offset, std::uint64_t value, bool bigEndian)
{
    putBytes(bytes, offset, value, 8, bigEndian);
}

PeImage BuildPe(bool pe32Plus, const std::vector<unsigned char> &block)
{
    constexpr std::uint32_t kSectionRva = 0x1000;
    constexpr std::uint32_t kRawOffset = 0x200;
    PeImage image;
    std::vector<unsigned char> &b = image.bytes;
    b.assign(kRawOffset, 0);

    b[0] = 'M';
    b[1] = 'Z';
    image.signature = 0x40;
    Put32(b, image.peOffsetField, std::uint32_t(image.signature));
    Put32(b, image.signature, 0x00004550);
    const std::size_t coff = image.signature + 4;
    Put16(b, coff, pe32Plus ? 0x8664 : 0x014C);
    image.sectionCount = coff + 2;
    Put16(b, image.sectionCount, 1);
    image.optionalSize = coff + 16;
    const std::uint16_t optionalSize = pe32Plus ? 240 : 224;
    Put16(b, image.optionalSize, optionalSize);
    image.optional = coff + 20;
    Put16(b, image.optional, pe32Plus ? 0x20B : 0x10B);
    image.directoryCount = image.optional + (pe32Plus ? 108 : 92);
    Put32(b, image.directoryCount, 16);
    image.resourceEntry = image.optional + (pe32Plus ? 112 : 96) + 16;

    image.section = image.optional + optionalSize;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        b[image.section + i] = static_cast<unsigned char>(name[i]);

    // The directories, the data entry and the block, one after the other.
    image.resources = kRawOffset;
    image.typeDirectory = kRawOffset;
    image.nameDirectory = kRawOffset + 0x18;
    image.languageDirectory = kRawOffset + 0x30;
    image.dataEntry = kRawOffset + 0x48;
    image.block = kRawOffset + 0x58;
    Put16(b, image.typeDirectory + 14, 1);
    Put32(b, image.typeDirectory + 16, 16);
    Put32(b, image.typeDirectory + 20, 0x80000000u | 0x18);
    Put16(b, image.nameDirectory + 14, 1);
    Put32(b, image.nameDirectory + 16, 1);
    Put32(b, image.nameDirectory + 20, 0x80000000u | 0x30);
    Put16(b, image.languageDirectory + 14, 1);
    Put32(b, image.languageDirectory + 16, 0x409);
    Put32(b, image.languageDirectory + 20, 0x48);
    Put32(b, image.dataEntry, kSectionRva + 0x58);
    Put32(b, image.dataEntry + 4, std::uint32_t(block.size()));
    b.resize(image.block);
    b.insert(b.end(), block.begin(), block.end());
    const std::size_t rawSize = (b.size() - kRawOffset + 0x1FF) & ~std::size_t(0x1FF);
    b.resize(kRawOffset + rawSize, 0);

    Put32(b, image.section + 8, std::uint32_t(0x58 + block.size()));
    Put32(b, image.section + 12, kSectionRva);
    Put32(b, image.section + 16, std::uint32_t(rawSize));
    Put32(b, image.section + 20, kRawOffset);
    Put32(b, image.resourceEntry, kSectionRva);
    Put32(b, image.resourceEntry + 4, std::uint32_t(0x58 + block.size()));
    return image;
}
