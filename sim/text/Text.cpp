#include "sim/text/Text.h"

#include <cstdint>

namespace sim {

char16_t foldCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0x80)
        return c;
    // Latin-1 capitals (but not the multiplication sign)
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    // Cyrillic: Ѐ-Џ and А-Я
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    // Greek capitals
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<char16_t>(c + 32);
    // Latin Extended-A pairs
    if (c >= 0x100 && c <= 0x17F && (c % 2) == 0 && c != 0x130 && c != 0x138)
        return static_cast<char16_t>(c + 1);
    // Full-width Latin capitals
    if (c >= 0xFF21 && c <= 0xFF3A)
        return static_cast<char16_t>(c + 32);
    return c;
}

char16_t upperCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if (c < 0x80)
        return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x101 && c <= 0x17F && (c % 2) == 1 && c != 0x131 && c != 0x139)
        return static_cast<char16_t>(c - 1);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 32);
    return c;
}

static size_t withoutTrailingBlanks(std::u16string_view s)
{
    size_t n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return n;
}

int compareText(std::u16string_view a, std::u16string_view b)
{
    const size_t na = withoutTrailingBlanks(a);
    const size_t nb = withoutTrailingBlanks(b);
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = foldCase(a[i]);
        const char16_t cb = foldCase(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (na == nb)
        return 0;
    return na < nb ? -1 : 1;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb + 32);
        if (ca != cb)
            return false;
    }
    return true;
}

size_t hashText(std::u16string_view s)
{
    // Four folded characters to a word, one multiply a word: grouping a process list hashes a
    // dozen texts a row, and a multiply a character was the slow part of it.
    const size_t n = withoutTrailingBlanks(s);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint64_t w = uint64_t(foldCase(s[i])) | uint64_t(foldCase(s[i + 1])) << 16
            | uint64_t(foldCase(s[i + 2])) << 32 | uint64_t(foldCase(s[i + 3])) << 48;
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    for (unsigned k = 0; i < n; ++i, ++k)
        tail |= uint64_t(foldCase(s[i])) << (16 * k);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return size_t(h);
}

std::u16string trimRight(std::u16string_view s)
{
    return std::u16string(s.substr(0, withoutTrailingBlanks(s)));
}

std::u16string numberText(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

std::u16string upper(std::u16string_view s)
{
    std::u16string out(s);
    for (auto &c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    }
    return out;
}

} // namespace sim
