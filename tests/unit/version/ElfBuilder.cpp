#include "ElfBuilder.h"

#include "PeBuilder.h"

void ElfImage::putWord(std::size_t offset, unsigned long long value)
{
    if (is64)
        Put64(bytes, offset, value, bigEndian);
    else
        Put32(bytes, offset, static_cast<std::uint32_t>(value), bigEndian);
}

ElfImage BuildElf(bool is64, bool bigEndian, const std::vector<unsigned char> &contents, const std::string &sectionName)
{
    ElfImage image;
    image.is64 = is64;
    image.bigEndian = bigEndian;
    std::vector<unsigned char> &b = image.bytes;
    const std::size_t headerSize = is64 ? 64 : 52;
    b.assign(headerSize, 0);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = is64 ? 2 : 1;
    b[5] = bigEndian ? 2 : 1;
    b[6] = 1;
    Put16(b, 16, 2, bigEndian); // ET_EXEC
    image.tableOffsetField = is64 ? 0x28 : 0x20;
    image.entrySizeField = is64 ? 0x3A : 0x2E;
    image.countField = is64 ? 0x3C : 0x30;
    image.namesIndexField = is64 ? 0x3E : 0x32;
    image.entrySize = is64 ? 64 : 40;

    image.contents = b.size();
    b.insert(b.end(), contents.begin(), contents.end());
    image.names = b.size();
    const std::string names = std::string(1, '\0') + sectionName + '\0' + ".shstrtab" + '\0';
    b.insert(b.end(), names.begin(), names.end());
    while (b.size() % 8 != 0)
        b.push_back(0);
    image.table = b.size();
    b.resize(image.table + 3 * image.entrySize, 0);

    image.putWord(image.tableOffsetField, image.table);
    Put16(b, image.entrySizeField, std::uint16_t(image.entrySize), bigEndian);
    Put16(b, image.countField, 3, bigEndian);
    Put16(b, image.namesIndexField, 2, bigEndian);

    Put32(b, image.header(1), 1, bigEndian);
    Put32(b, image.typeField(1), 1, bigEndian); // SHT_PROGBITS
    image.putWord(image.offsetField(1), image.contents);
    image.putWord(image.sizeField(1), contents.size());
    Put32(b, image.header(2), std::uint32_t(2 + sectionName.size()), bigEndian);
    Put32(b, image.typeField(2), 3, bigEndian); // SHT_STRTAB
    image.putWord(image.offsetField(2), image.names);
    image.putWord(image.sizeField(2), names.size());
    return image;
}
