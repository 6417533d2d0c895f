#pragma once

// The statements of batches parsed before, by their exact text: a monitoring client sends the
// same few batches again and again (the process list every few seconds, kill-all one pass after
// another), and parsing the process list anew was a twentieth of each reading.

#include "sim/sql/SqlAst.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

// A statement is never changed once parsed: a batch in hand and the cache share it.
using ParsedStatements = std::vector<std::shared_ptr<const Statement>>;

class ParseCache
{
public:
    // Batches are kept while they are this short, and this many of them, the least recently
    // used going first: a few dozen kilobytes of text and their syntax trees at most.
    static constexpr size_t MaxTextChars = 8192;
    static constexpr size_t MaxEntries = 32;

    // The statements of sql as parseBatch gives them, from the cache when the same text (and the
    // same QUOTED_IDENTIFIER setting, which changes what a double-quoted token is) was parsed
    // before. A batch that fails to parse throws as parseBatch does and is not kept.
    ParsedStatements parse(const std::u16string &sql, bool quotedIdentifiers);
    // The server's major version, whose types a batch may name; the cache is for one generation.
    void setGeneration(uint8_t generation) { m_generation = generation; }

    size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        std::u16string key;
        ParsedStatements statements;
    };

    uint8_t m_generation = 15;
    std::list<Entry> m_entries; // the most recently used first
    std::unordered_map<std::u16string, std::list<Entry>::iterator> m_index;
};

// Each statement of a parsed batch on its own, for a batch that splices others in.
ParsedStatements share(std::vector<Statement> statements);

} // namespace sim
