#pragma once

// Drives the simulated database directly: logins, batches, and a hand-turned event loop for
// what the engine posts (lock waits, delays, kill notices).

#include "sim/engine/Engine.h"
#include "sim/engine/EngineConfig.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

std::string scenarioPath(const std::string &name);

class EngineHarness
{
public:
    EngineHarness();
    explicit EngineHarness(sim::EngineConfig config);
    // Login tester/secret and the given scenario under sim/scenarios.
    static sim::EngineConfig defaultConfig(const std::string &scenario = "empty.json");

    sim::Engine &engine() { return *m_engine; }
    int32_t connect(const std::u16string &app = u"Tarnwick", const std::u16string &host = u"WS-TEST");

    // Runs a batch; the outcome is there at once unless the batch waits.
    struct Pending
    {
        std::shared_ptr<std::optional<sim::BatchOutcome>> outcome = std::make_shared<std::optional<sim::BatchOutcome>>();
        bool done() const { return outcome->has_value(); }
        const sim::BatchOutcome &get() const { return **outcome; }
    };
    Pending start(int32_t spid, const std::u16string &sql);
    // Runs a batch that must finish without waiting.
    sim::BatchOutcome run(int32_t spid, const std::u16string &sql);
    // The first result set of a batch that must succeed.
    sim::ResultSet query(int32_t spid, const std::u16string &sql);

    // Runs the posted work that is due on the harness's own clock, up to a bound.
    void pump(int rounds = 50);
    // Moves the harness's clock on, then pumps.
    void advance(std::chrono::milliseconds by);
    std::vector<int32_t> killed;

private:
    struct Posted
    {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    std::unique_ptr<sim::Engine> m_engine;
    std::deque<Posted> m_posted;
    std::chrono::milliseconds m_now{0};
};

// Helpers over results.
int columnIndex(const sim::ResultSet &rs, const std::string &name);
int64_t intAt(const sim::ResultSet &rs, size_t row, const std::string &column);
std::u16string textAt(const sim::ResultSet &rs, size_t row, const std::string &column); // trailing blanks trimmed
bool nullAt(const sim::ResultSet &rs, size_t row, const std::string &column);
std::vector<sim::ServerMessage> messages(const sim::BatchOutcome &o);
const sim::ServerMessage *firstError(const sim::BatchOutcome &o);

// A batch and the number of the first error the server answers it with.
struct ErrorCase
{
    const char *name;
    std::u16string sql;
    int32_t number;
};
// Runs each case in the session, one after the other, and checks its first error.
void expectErrors(EngineHarness &h, int32_t spid, const std::vector<ErrorCase> &cases);

// The process query exactly as the monitoring program sends it (lines joined by CR LF).
std::u16string processQuery(const std::u16string &orderBy = u"");

} // namespace simtest
