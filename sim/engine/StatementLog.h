#pragma once

// --statement-log FILE: every batch's text exactly as received, each followed by a marker line.

#include <string>

namespace sim {

class StatementLog
{
public:
    explicit StatementLog(std::string path) : m_path(std::move(path)) {}
    bool enabled() const { return !m_path.empty(); }
    // Appends <text> "\n-- end of batch --\n" and flushes, so a reader sees it at once.
    void append(const std::u16string &batch) const;

private:
    std::string m_path;
};

} // namespace sim
