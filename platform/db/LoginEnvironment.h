#pragma once

#include <memory>

namespace db {

// The process's environment as the driver reads it while it logs in (FREETDSCONF, ODBCINI, TDSVER).
// Connections of several threads log in at once (the Servers page's watches beside the main window):
// a login that changes the environment (a private file selected, the protocol pinned for a
// configured data source) has it to itself for as long as its driver call runs; the logins that only
// read it share it meanwhile. Every turn is waited for within a bound.
class TLoginEnvironment
{
public:
    enum TUse { Reads, Changes };

    // The turn, or null when it did not come within timeoutMs (another login holds it that long).
    static std::unique_ptr<TLoginEnvironment> Take(TUse use, int timeoutMs);
    ~TLoginEnvironment();
    TLoginEnvironment(const TLoginEnvironment &) = delete;
    TLoginEnvironment &operator=(const TLoginEnvironment &) = delete;

private:
    explicit TLoginEnvironment(TUse use) : m_use(use) {}
    TUse m_use;
};

} // namespace db
