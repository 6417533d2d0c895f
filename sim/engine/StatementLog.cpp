#include "sim/engine/StatementLog.h"

#include "sim/text/Text.h"

#include <cstdio>

namespace sim {

void StatementLog::append(const std::u16string &batch) const
{
    if (m_path.empty())
        return;
    // Opened per batch: tests read the file while the server runs.
    std::FILE *f = std::fopen(m_path.c_str(), "ab");
    if (!f)
        return;
    const std::string text = toUtf8(batch) + "\n-- end of batch --\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

} // namespace sim
