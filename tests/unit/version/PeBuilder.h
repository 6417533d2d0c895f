#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A PE image reduced to what a version lookup reads: DOS header, PE header, one .rsrc section holding a
// three-level resource directory that leads to the version block. Offsets name each field for tests that
// break one of them.
struct PeImage
{
    std::vector<unsigned char> bytes;
    std::size_t peOffsetField = 0x3C;
    std::size_t signature = 0;
    std::size_t sectionCount = 0;     // in the COFF header
    std::size_t optionalSize = 0;     // in the COFF header
    std::size_t optional = 0;         // the optional header's magic
    std::size_t directoryCount = 0;   // NumberOfRvaAndSizes
    std::size_t resourceEntry = 0;    // the resource data directory: RVA, size
    std::size_t section = 0;          // the section header: +8 VirtualSize, +12 VA, +16 raw size, +20 raw offset
    std::size_t resources = 0;        // the file offset of the resource directory
    std::size_t typeDirectory = 0;    // file offsets of the three directories (entries at +16)
    std::size_t nameDirectory = 0;
    std::size_t languageDirectory = 0;
    std::size_t dataEntry = 0;        // RVA, size
    std::size_t block = 0;
};

PeImage BuildPe(bool pe32Plus, const std::vector<unsigned char> &block);

void Put16(std::vector<unsigned char> &bytes, std::size_t offset, std::uint16_t value, bool bigEndian = false);
void Put32(std::vector<unsigned char> &bytes, std::size_t offset, std::uint32_t value, bool bigEndian = false);
void Put64(std::vector<unsigned char> &bytes, std::size_t offset, std::uint64_t value, bool bigEndian = false);
