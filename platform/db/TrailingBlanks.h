#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DB_WIDE_BLANK_SEARCH 1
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

#if defined(DB_WIDE_BLANK_SEARCH)
// The same with the wider comparisons of processors that have them (AVX2): sixteen characters a
// step, the last one that is no blank found from the comparison's mask. On a list of thirty thousand
// processes the search runs through some thirty million blanks, so it is chosen at run time rather
// than left to the oldest processor the program is built for.
__attribute__((target("avx2"))) inline std::size_t WithoutTrailingBlanksAvx2(const char16_t *p, std::size_t len)
{
    const __m256i blanks = _mm256_set1_epi16(0x20);
    while (len >= 16) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + len - 16));
        const unsigned same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(chunk, blanks)));
        if (same != 0xFFFFFFFFu) {
            // Two mask bits a character: the highest clear one belongs to the last non-blank.
            const int highest = 31 - __builtin_clz(~same);
            return len - 16 + std::size_t(highest / 2) + 1;
        }
        len -= 16;
    }
    while (len > 0 && p[len - 1] == u' ')
        --len;
    return len;
}
#endif

using TrailingBlankSearch = std::size_t (*)(const char16_t *, std::size_t);

// The fastest of the searches above that this processor runs; decided once.
inline TrailingBlankSearch TrailingBlankSearchHere()
{
#if defined(DB_WIDE_BLANK_SEARCH)
    static const TrailingBlankSearch chosen = __builtin_cpu_supports("avx2") ? &WithoutTrailingBlanksAvx2
                                                                            : &WithoutTrailingBlanks;
    return chosen;
#else
    return &WithoutTrailingBlanks;
#endif
}

} // namespace db
