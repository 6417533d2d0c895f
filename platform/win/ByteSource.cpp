#include "platform/win/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace win::version {

namespace {

std::uint64_t decode(const unsigned char *bytes, std::size_t count, bool bigEndian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = bigEndian ? i : count - 1 - i;
        value = (value << 8) | bytes[index];
    }
    return value;
}

} // namespace

bool ByteSource::u16(std::uint64_t offset, std::uint16_t &value, bool bigEndian) const
{
    unsigned char bytes[2];
    if (!read(offset, bytes, sizeof bytes))
        return false;
    value = static_cast<std::uint16_t>(decode(bytes, sizeof bytes, bigEndian));
    return true;
}

bool ByteSource::u32(std::uint64_t offset, std::uint32_t &value, bool bigEndian) const
{
    unsigned char bytes[4];
    if (!read(offset, bytes, sizeof bytes))
        return false;
    value = static_cast<std::uint32_t>(decode(bytes, sizeof bytes, bigEndian));
    return true;
}

bool ByteSource::u64(std::uint64_t offset, std::uint64_t &value, bool bigEndian) const
{
    unsigned char bytes[8];
    if (!read(offset, bytes, sizeof bytes))
        return false;
    value = decode(bytes, sizeof bytes, bigEndian);
    return true;
}

bool MemorySource::read(std::uint64_t offset, void *out, std::size_t length) const
{
    if (!contains(offset, length))
        return false;
    if (length > 0)
        std::memcpy(out, m_data + offset, length);
    return true;
}

FileSource::FileSource(const char *path)
{
    if (!path)
        return;
    std::error_code error;
    // Opening a pipe or a device could block or never end; only regular files carry resources.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error) || error)
        return;
    m_stream.open(path, std::ios::binary);
    if (!m_stream)
        return;
    m_stream.seekg(0, std::ios::end);
    const std::streamoff end = m_stream.tellg();
    if (!m_stream || end < 0)
        return;
    m_size = static_cast<std::uint64_t>(end);
    m_open = true;
}

bool FileSource::read(std::uint64_t offset, void *out, std::size_t length) const
{
    constexpr std::size_t kWindow = 4096;
    if (!m_open || !contains(offset, length))
        return false;
    if (length == 0)
        return true;
    if (length > kWindow)
        return readDirect(offset, out, length);
    if (offset < m_windowOffset || offset + length > m_windowOffset + m_window.size()) {
        const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - offset));
        m_window.resize(span);
        m_windowOffset = offset;
        if (!readDirect(offset, m_window.data(), span)) {
            m_window.clear();
            return false;
        }
    }
    std::memcpy(out, m_window.data() + (offset - m_windowOffset), length);
    return true;
}

bool FileSource::readDirect(std::uint64_t offset, void *out, std::size_t length) const
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())
        || length > static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max()))
        return false;
    m_stream.clear();
    m_stream.seekg(static_cast<std::streamoff>(offset));
    m_stream.read(static_cast<char *>(out), static_cast<std::streamsize>(length));
    return m_stream.gcount() == static_cast<std::streamsize>(length);
}

} // namespace win::version
