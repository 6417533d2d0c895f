#include "sim/engine/ParseCache.h"

#include "sim/sql/SqlParser.h"

namespace sim {

ParsedStatements share(std::vector<Statement> statements)
{
    ParsedStatements out;
    out.reserve(statements.size());
    for (Statement &s : statements)
        out.push_back(std::make_shared<const Statement>(std::move(s)));
    return out;
}

ParsedStatements ParseCache::parse(const std::u16string &sql, bool quotedIdentifiers)
{
    if (sql.size() > MaxTextChars)
        return share(parseBatch(sql, quotedIdentifiers, m_generation));
    // The setting goes first in the key, so that no text of one setting is the key of the other.
    std::u16string key;
    key.reserve(sql.size() + 1);
    key += quotedIdentifiers ? u'Q' : u'-';
    key += sql;
    if (auto found = m_index.find(key); found != m_index.end()) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->statements;
    }
    ParsedStatements statements = share(parseBatch(sql, quotedIdentifiers, m_generation));
    if (m_entries.size() >= MaxEntries) {
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
    m_entries.push_front(Entry{std::move(key), statements});
    m_index.emplace(m_entries.front().key, m_entries.begin());
    return statements;
}

} // namespace sim
