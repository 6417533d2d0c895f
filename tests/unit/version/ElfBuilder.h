#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An ELF file reduced to what a version lookup reads: the file header, the contents of the version section
// and of the section names, and a table of three section headers (null, version, names).
struct ElfImage
{
    std::vector<unsigned char> bytes;
    bool is64 = false;
    bool bigEndian = false;
    std::size_t tableOffsetField = 0; // e_shoff
    std::size_t entrySizeField = 0;   // e_shentsize
    std::size_t countField = 0;       // e_shnum
    std::size_t namesIndexField = 0;  // e_shstrndx
    std::size_t table = 0;            // the section headers
    std::size_t entrySize = 0;
    std::size_t contents = 0;         // the version section's bytes
    std::size_t names = 0;            // the names section's bytes

    // Offsets of a section header's fields: name, type, offset, size, link.
    std::size_t header(int index) const { return table + index * entrySize; }
    std::size_t typeField(int index) const { return header(index) + 4; }
    std::size_t offsetField(int index) const { return header(index) + (is64 ? 24 : 16); }
    std::size_t sizeField(int index) const { return header(index) + (is64 ? 32 : 20); }
    std::size_t linkField(int index) const { return header(index) + (is64 ? 40 : 24); }

    // Writes a field that is 32 bits in ELF32 and 64 bits in ELF64.
    void putWord(std::size_t offset, unsigned long long value);
};

ElfImage BuildElf(bool is64, bool bigEndian, const std::vector<unsigned char> &contents,
                  const std::string &sectionName = ".tarnwick_version");
