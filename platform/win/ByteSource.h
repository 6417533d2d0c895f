#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace win::version {

// Random access to the bytes of a file or of a buffer. Every read names its range and fails, rather than
// reading anything, when part of that range lies outside the source.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    // Copies length bytes at offset into out; false when they are not all inside the source or cannot be read.
    virtual bool read(std::uint64_t offset, void *out, std::size_t length) const = 0;

    bool contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= size() && length <= size() - offset;
    }

    // Integers in the byte order that bigEndian names.
    bool u16(std::uint64_t offset, std::uint16_t &value, bool bigEndian = false) const;
    bool u32(std::uint64_t offset, std::uint32_t &value, bool bigEndian = false) const;
    bool u64(std::uint64_t offset, std::uint64_t &value, bool bigEndian = false) const;
};

class MemorySource final : public ByteSource
{
public:
    MemorySource(const void *data, std::size_t size)
        : m_data(static_cast<const unsigned char *>(data)), m_size(size)
    {
    }

    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *out, std::size_t length) const override;

private:
    const unsigned char *m_data;
    std::size_t m_size;
};

// A regular file on disk; anything else (a directory, a pipe, a device) opens as not readable.
class FileSource final : public ByteSource
{
public:
    explicit FileSource(const char *path);

    bool isOpen() const { return m_open; }
    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *out, std::size_t length) const override;

private:
    bool readDirect(std::uint64_t offset, void *out, std::size_t length) const;

    mutable std::ifstream m_stream;
    std::uint64_t m_size = 0;
    bool m_open = false;
    // The headers of an executable are read a few bytes at a time, and a seek empties the stream's
    // own buffer: small reads are served from the last stretch of the file read.
    mutable std::vector<char> m_window;
    mutable std::uint64_t m_windowOffset = 0;
};

} // namespace win::version
