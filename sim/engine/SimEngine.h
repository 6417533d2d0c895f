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
    // The procedures of Procedures.h, by name or id; any other gets 2812.
    void executeRpc(int32_t spid, const RpcCall &call, std::function<void(BatchOutcome)> done) override;
    void executeTransaction(int32_t spid, const TransactionRequest &request, std::function<void(BatchOutcome)> done) override;
    void cancel(int32_t spid) override;
    void setKillHandler(KillHandler handler) override { m_killHandler = std::move(handler); }
    void setPost(Post post) override { m_post = std::move(post); }

    uint8_t versionMajor() const override { return m_state.profile.versionMajor; }
    uint8_t versionMinor() const override { return m_state.profile.versionMinor; }
    uint16_t versionBuild() const override { return m_state.profile.versionBuild; }
    uint32_t maxTdsVersion() const override { return m_state.profile.maxTdsVersion; }
    std::u16string serverName() const override { return u"Microsoft SQL Server"; }
    std::u16string instanceName() const override { return m_state.serverName; }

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
    // The batch runner (BatchRunner.cpp).
    RunningBatch &beginRunning(Session &session, size_t textSize, std::function<void(BatchOutcome)> done);
    bool injectFaults(RunningBatch &b, const std::u16string &sql);
    void startBatch(Session &session, const std::u16string &sql, std::function<void(BatchOutcome)> done);
    void continueBatch(int spid, uint64_t batchId);
    bool runStatement(Session &session);
    void append(Session &session, StatementOutcome outcome);
    void enterFrame(Session &session, Frame frame, std::vector<StatementOutcome> before);
    void leaveFrame(Session &session);
    void abortFrames(Session &session);
    void yieldTurn(Session &session);
    bool waitForLock(Session &session, const LockRequest &request, int line);
    void lockTimedOut(int spid, uint64_t batchId, int line);
    void waitForDelay(Session &session, Step step);
    void finishBatch(Session &session);
    void beginWait(Session &session, const LockRequest &request);
    void endWait(Session &session);
    bool wouldDeadlock(int spid, const LockRequest &request) const;
    // A remote procedure call's procedure, answered at once or run as a batch (RemoteCalls.cpp).
    void answerProcedure(Session &session, const RpcCall &call, ProcedureResult result, std::vector<ProcedureArgument> args,
                         std::function<void(BatchOutcome)> done);
    // Runs work on the server's loop (at once, after the current call, when none is set).
    void post(std::chrono::milliseconds delay, std::function<void()> work);
    void drainDeferred();
    void endSession(int spid);

    EngineState m_state;
    Procedures m_procedures;
    ParseCache m_parsed;
    Executor m_executor;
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
