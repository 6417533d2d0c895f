#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace db {

// The length of a UTF-16 text without its trailing blanks (U+0020 only). Fixed-width columns come
// padded to their full width, mostly with blanks: they are skipped sixteen characters at a time where
// the processor compares eight at once, then four, then one by one.
inline std::size_t WithoutTrailingBlanks(const char16_t *p, std::size_t len)
{
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi16(0x20);
    while (len >= 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len - 16));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len - 8));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(low, blanks), _mm_cmpeq_epi16(high, blanks));
        if (_mm_movemask_epi8(same) != 0xFFFF)
            break;
        len -= 16;
    }
#endif
    constexpr std::uint64_t fourBlanks = 0x0020002000200020ULL;
    while (len >= 4) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p + len - 4, sizeof chunk);
        if (chunk != fourBlanks)
            break;
        len -= 4;
    }
    while (len > 0 && p[len - 1] == u' ')
        --len;
    return len;
}

} // namespace db
