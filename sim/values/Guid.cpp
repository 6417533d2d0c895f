#include "sim/values/Guid.h"

#include <random>

namespace sim {

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Text order of the bytes: the first three groups are stored little-endian.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

std::optional<GuidValue> parseGuid(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    if (text.size() == 38 && text.front() == u'{' && text.back() == u'}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-')
        return std::nullopt;
    GuidValue g;
    int k = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (text[i] == u'-') {
            --i;
            continue;
        }
        const int hi = hexDigit(text[i]), lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || k >= 16)
            return std::nullopt;
        g.bytes[kTextOrder[k++]] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (k != 16)
        return std::nullopt;
    return g;
}

std::u16string formatGuid(const GuidValue &g)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            out.push_back(u'-');
        const uint8_t b = g.bytes[kTextOrder[k]];
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

int compareGuids(const GuidValue &a, const GuidValue &b)
{
    static const int order[16] = {10, 11, 12, 13, 14, 15, 8, 9, 6, 7, 4, 5, 0, 1, 2, 3};
    for (int i : order) {
        if (a.bytes[i] != b.bytes[i])
            return a.bytes[i] < b.bytes[i] ? -1 : 1;
    }
    return 0;
}

GuidValue newGuid()
{
    static std::mt19937_64 rng{std::random_device{}()};
    GuidValue g;
    for (int i = 0; i < 16; i += 8) {
        const uint64_t r = rng();
        for (int k = 0; k < 8; ++k)
            g.bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    g.bytes[7] = static_cast<uint8_t>((g.bytes[7] & 0x0F) | 0x40); // version 4 (the third group, little-endian)
    g.bytes[8] = static_cast<uint8_t>((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

} // namespace sim
