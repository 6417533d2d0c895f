#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Positions by their hash, in one flat table: a join or a grouping over thirty thousand rows
// makes one entry a row, and a node and a bucket vector for each cost more than the work.
// Entries are never removed; the table doubles when it is half full. Entries of one hash come
// back in no set order.
class HashIndex
{
public:
    explicit HashIndex(size_t expected = 0) { rehash(capacityFor(expected)); }

    void insert(size_t hash, size_t position)
    {
        if (2 * (m_count + 1) > m_slots.size())
            rehash(m_slots.size() * 2);
        place(hash, position);
        ++m_count;
    }

    // Calls f(position) for every entry of that hash until f returns true;
    // returns whether one did.
    template<typename F>
    bool find(size_t hash, F &&f) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(hash);; i = (i + 1) & mask) {
            const Slot &s = m_slots[i];
            if (s.position == kEmpty)
                return false;
            if (s.hash == hash && f(s.position))
                return true;
        }
    }

private:
    static constexpr size_t kEmpty = SIZE_MAX;
    struct Slot
    {
        size_t hash = 0;
        size_t position = kEmpty;
    };

    static size_t capacityFor(size_t expected)
    {
        size_t n = 16;
        while (n < 2 * expected)
            n *= 2;
        return n;
    }

    void place(size_t hash, size_t position)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slotOf(hash);
        while (m_slots[i].position != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = Slot{hash, position};
    }

    // Fibonacci hashing spreads hashes that are plain numbers (an integer's hash is itself).
    size_t slotOf(size_t hash) const { return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> m_shift); }

    void rehash(size_t slots)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(slots, Slot{});
        m_shift = 64;
        for (size_t n = slots; n > 1; n /= 2)
            --m_shift;
        for (const Slot &s : old) {
            if (s.position != kEmpty)
                place(s.hash, s.position);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    unsigned m_shift = 64;
};

} // namespace sim
