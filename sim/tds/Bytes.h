#pragma once

#include "sim/tds/ProtocolError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim::tds {

// An allocator whose vectors leave the bytes they grow by as they find them: a response's bytes
// are written over once they are there, and a process list is megabytes a reading, every byte
// of which a plain vector zeroed first.
template<typename T>
struct UnfilledAllocator : std::allocator<T>
{
    template<typename U>
    struct rebind
    {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template<typename U>
    UnfilledAllocator(const UnfilledAllocator<U> &) noexcept {}

    template<typename U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template<typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// What ByteWriter writes into.
using WriteBuffer = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;

// Appends the protocol's integers and strings. TDS is little-endian except for the packet
// header and a few version fields.
inline bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

class ByteWriter
{
public:
    WriteBuffer &data() { return m_data; }
    const WriteBuffer &data() const { return m_data; }
    // The bytes written, as a plain vector.
    std::vector<uint8_t> take() const { return std::vector<uint8_t>(m_data.begin(), m_data.end()); }
    size_t size() const { return m_data.size(); }
    void clear() { m_data.clear(); }

    void u8(uint8_t v) { m_data.push_back(v); }
    // Short integers go a byte at a time: push_back is a capacity check in line, where a resize
    // of the buffer is a call that zeroes what is then written over (a row holds dozens).
    void u16le(uint16_t v)
    {
        m_data.push_back(uint8_t(v));
        m_data.push_back(uint8_t(v >> 8));
    }
    void u16be(uint16_t v)
    {
        uint8_t *o = grow(2);
        o[0] = uint8_t(v >> 8);
        o[1] = uint8_t(v);
    }
    void u32le(uint32_t v) { little(v, 4); }
    void u32be(uint32_t v)
    {
        uint8_t *o = grow(4);
        for (int i = 0; i < 4; ++i)
            o[i] = uint8_t(v >> (8 * (3 - i)));
    }
    void u64le(uint64_t v) { little(v, 8); }
    // The low `size` bytes of v, least significant first.
    void little(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            m_data.push_back(uint8_t(v >> (8 * i)));
    }
    void bytes(const uint8_t *p, size_t n) { m_data.insert(m_data.end(), p, p + n); }
    void bytes(const std::vector<uint8_t> &v) { m_data.insert(m_data.end(), v.begin(), v.end()); }
    void zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    void utf16(const std::u16string &s, size_t maxChars = std::u16string::npos)
    {
        utf16(s.data(), std::min(s.size(), maxChars));
    }
    void utf16(const char16_t *p, size_t n)
    {
        if (hostIsLittleEndian()) {
            // UTF-16LE is the host's own layout of char16_t: one copy, no fill before it.
            const auto *bytes = reinterpret_cast<const uint8_t *>(p);
            m_data.insert(m_data.end(), bytes, bytes + 2 * n);
            return;
        }
        uint8_t *o = grow(2 * n);
        for (size_t i = 0; i < n; ++i) {
            o[2 * i] = uint8_t(p[i]);
            o[2 * i + 1] = uint8_t(p[i] >> 8);
        }
    }
    // n copies of one character: the blank padding of fixed-width text, which is most of a
    // process row's bytes.
    void repeat16(char16_t c, size_t n)
    {
        if (c == u' ' && hostIsLittleEndian()) {
            static const std::u16string blanks(512, u' ');
            for (size_t left = n; left > 0;) {
                const size_t step = std::min(left, blanks.size());
                utf16(blanks.data(), step);
                left -= step;
            }
            return;
        }
        uint8_t *o = grow(2 * n);
        for (size_t i = 0; i < n; ++i) {
            o[2 * i] = uint8_t(c);
            o[2 * i + 1] = uint8_t(c >> 8);
        }
    }
    // B_VARCHAR: a one-byte character count, then UTF-16LE; longer strings are cut.
    void bVarChar(const std::u16string &s)
    {
        const size_t n = std::min<size_t>(s.size(), 255);
        u8(uint8_t(n));
        utf16(s, n);
    }
    // US_VARCHAR: a two-byte character count, then UTF-16LE.
    void usVarChar(const std::u16string &s)
    {
        const size_t n = std::min<size_t>(s.size(), 65535);
        u16le(uint16_t(n));
        utf16(s, n);
    }
    // n more bytes at the end, to be written through the pointer before anything else is
    // appended.
    uint8_t *extend(size_t n) { return grow(n); }
    void patchU16le(size_t pos, uint16_t v)
    {
        m_data[pos] = uint8_t(v);
        m_data[pos + 1] = uint8_t(v >> 8);
    }

private:
    // Room for n more bytes, written through the pointer: one size check instead of one a byte,
    // and the room is not filled first.
    uint8_t *grow(size_t n)
    {
        const size_t at = m_data.size();
        m_data.resize(at + n);
        return m_data.data() + at;
    }

    WriteBuffer m_data;
};

// Reads within a fixed span; every read past its end is a protocol error, never undefined.
class ByteReader
{
public:
    ByteReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(const std::vector<uint8_t> &v) : ByteReader(v.data(), v.size()) {}

    size_t position() const { return m_pos; }
    size_t size() const { return m_size; }
    size_t remaining() const { return m_size - m_pos; }
    const uint8_t *current() const { return m_data + m_pos; }

    void need(size_t n, const char *what) const
    {
        if (n > remaining())
            throw ProtocolError(std::string("truncated ") + what);
    }
    void skip(size_t n, const char *what = "data")
    {
        need(n, what);
        m_pos += n;
    }
    void seek(size_t pos, const char *what = "data")
    {
        if (pos > m_size)
            throw ProtocolError(std::string("offset beyond the message in ") + what);
        m_pos = pos;
    }
    uint8_t u8(const char *what = "data")
    {
        need(1, what);
        return m_data[m_pos++];
    }
    uint16_t u16le(const char *what = "data")
    {
        need(2, what);
        const uint16_t v = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    uint16_t u16be(const char *what = "data")
    {
        need(2, what);
        const uint16_t v = uint16_t((m_data[m_pos] << 8) | m_data[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    uint32_t u32le(const char *what = "data")
    {
        need(4, what);
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | m_data[m_pos + i];
        m_pos += 4;
        return v;
    }
    std::u16string utf16(size_t chars, const char *what = "string")
    {
        if (chars > remaining() / 2)
            throw ProtocolError(std::string("truncated ") + what);
        std::u16string s;
        s.reserve(chars);
        for (size_t i = 0; i < chars; ++i)
            s.push_back(char16_t(m_data[m_pos + 2 * i] | (m_data[m_pos + 2 * i + 1] << 8)));
        m_pos += 2 * chars;
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace sim::tds
