#pragma once

// The server as one session's statements see it: its database, its variables, name resolution.

#include "sim/engine/EngineState.h"
#include "sim/eval/Query.h"

namespace sim {

class SessionEnvironment : public QueryEnvironment
{
public:
    SessionEnvironment(EngineState &state, Session &session) : m_state(state), m_session(session) {}

    std::pair<Value, ColumnType> systemVariable(const std::u16string &upperName) override;
    std::optional<std::u16string> databaseName(int64_t dbid) override;
    std::optional<int> databaseId(const std::u16string &name) override;
    int currentDatabase() override { return m_session.dbid; }
    std::u16string loginName() override { return m_session.login.userName; }
    std::u16string hostName() override { return m_session.login.hostName; }
    std::u16string appName() override { return m_session.login.appName; }
    bool modernMessages() override { return m_state.profile.modernMessages; }
    ResolvedTable resolveTable(const ObjectName &name) override;
    std::vector<Row> readTable(const ResolvedTable &table, size_t rowCapacity) override;
    std::optional<int32_t> objectId(const std::u16string &name) override;
    std::optional<std::pair<std::u16string, std::u16string>> objectNames(int dbid, int32_t id) override;
    std::optional<std::pair<Value, ColumnType>> variable(const std::u16string &name) override;
    const Profile &profile() override { return m_state.profile; }
    std::u16string serverName() override { return m_state.serverName; }
    int64_t transactionCount() override { return m_session.trancount; }
    int64_t lastRowCount() override { return m_session.lastRowCount; }
    std::optional<int64_t> sessionOption(const std::u16string &upperName) override;

private:
    ResolvedTable resolve(const ObjectName &name);

    EngineState &m_state;
    Session &m_session;
};

} // namespace sim
