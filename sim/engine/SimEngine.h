#pragma once

// The simulated database behind tarnwick-sim: sessions, batches, lock waits and kills.

#include "sim/engine/Engine.h"
#include "sim/engine/EngineConfig.h"
#include "sim/engine/EngineState.h"
#include "sim/engine/Executor.h"
#include "sim/engine/ParseCache.h"
#include "sim/engine/StatementLog.h"

#include <deque>
#include <memory>
#include <set>

namespace sim {

class SimEngine : public Engine, private ServerControl
{
public:
    explicit SimEngine(const EngineConfig &config);
    ~SimEngine() override;

    LoginResult login(const LoginInfo &info) override;
    void logout(int32_t spid) override;
    void executeBatch(int32_t spid, const std::u16string &sql, std::function<void(BatchOutcome)> done) override;
    // Knows sp_executesql (by name or id 10); any other procedure gets 2812.
    void executeRpc(int32_t spid, const RpcCall &call, std::function<void(BatchOutcome)> done) override;
    void cancel(int32_t spid) override;
    void setKillHandler(KillHandler handler) override { m_killHandler = std::move(handler); }
    void setPost(Post post) override { m_post = std::move(post); }

    uint8_t versionMajor() const override { return m_state.profile.versionMajor; }
    uint8_t versionMinor() const override { return m_state.profile.versionMinor; }
    uint16_t versionBuild() const override { return m_state.profile.versionBuild; }
    uint32_t maxTdsVersion() const override { return m_state.profile.maxTdsVersion; }
    std::u16string serverName() const override { return u"Microsoft SQL Server"; }

    const EngineState &state() const { return m_state; }

private:
    void killConnection(int spid) override;
    void locksReleased() override;
    void rollBack(int spid, std::chrono::milliseconds total) override; // SimEngineRollbacks.cpp
    // A killed connection whose transaction has rows to undo: true when it rolls back for a while.
    bool rollBackConnection(int spid);                                 // SimEngineRollbacks.cpp
    void finishRollback(int spid);                                     // SimEngineRollbacks.cpp

    bool knownLogin(const LoginInfo &info) const;
    void openSession(const LoginInfo &info, int spid, int dbid);
    void startBatch(Session &session, const std::u16string &sql, std::function<void(BatchOutcome)> done);
    void continueBatch(int spid, uint64_t batchId);
    void finishBatch(Session &session);
    void beginWait(Session &session, const LockRequest &request);
    void endWait(Session &session);
    bool wouldDeadlock(int spid, const LockRequest &request) const;
    // Runs work on the server's loop (at once, after the current call, when none is set).
    void post(std::chrono::milliseconds delay, std::function<void()> work);
    void drainDeferred();
    void endSession(int spid);

    EngineState m_state;
    Executor m_executor;
    ParseCache m_parsed;
    StatementLog m_log;
    EngineConfig m_config;
    std::vector<std::pair<std::string, std::string>> m_logins;
    std::vector<std::string> m_windowsLogins; // DOMAIN\user
    std::vector<std::string> m_withoutViewServerState;
    std::set<int> m_reservedSpids; // killed connections whose logout has not come yet
    KillHandler m_killHandler;
    Post m_post;
    std::shared_ptr<bool> m_alive;
    uint64_t m_nextBatchId = 1;
    std::deque<std::function<void()>> m_deferred;
    bool m_draining = false;
};

} // namespace sim
