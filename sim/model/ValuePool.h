#pragma once

// One shared copy of each text and byte string that processes hold alike. A process list is a
// dozen texts a process, and most are the same for thousands of them (the status, the command,
// the login, the library, the program): held once, every reading of the list copies, measures
// and writes a handful of values that stay in the processor's caches, instead of tens of
// thousands of separate blocks that each cost a trip to memory.

#include "sim/engine/Engine.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace sim {

class ValuePool
{
public:
    // Makes value the pool's copy of its content, which the pool takes when it has none yet.
    void intern(SharedText &value);
    void intern(SharedBytes &value);
    // Drops what only the pool still holds.
    void prune();
    size_t size() const { return m_texts.size() + m_bytes.size(); }

private:
    // Keyed by views into the values they hold: a value never changes and lives while its
    // entry does.
    std::unordered_map<std::u16string_view, SharedText> m_texts;
    std::unordered_map<std::string_view, SharedBytes> m_bytes;
};

} // namespace sim
