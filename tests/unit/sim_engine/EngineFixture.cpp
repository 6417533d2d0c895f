#include "EngineFixture.h"

#include "sim/eval/ValueOps.h"
#include "tests/support/ProcessStatement.h"

namespace simtest {

std::string scenarioPath(const std::string &name)
{
    return std::string(TARNWICK_SCENARIO_DIR) + "/" + name;
}

sim::EngineConfig EngineHarness::defaultConfig(const std::string &scenario)
{
    sim::EngineConfig c;
    c.logins = {{"tester", "secret"}};
    if (!scenario.empty())
        c.scenarioFile = scenarioPath(scenario);
    return c;
}

EngineHarness::EngineHarness() : EngineHarness(defaultConfig()) {}

EngineHarness::EngineHarness(sim::EngineConfig config) : m_engine(sim::makeEngine(config))
{
    m_engine->setPost([this](std::chrono::milliseconds delay, std::function<void()> work) {
        m_posted.push_back(Posted{m_now + delay, std::move(work)});
    });
    m_engine->setKillHandler([this](int32_t spid) { killed.push_back(spid); });
}

int32_t EngineHarness::connect(const std::u16string &app, const std::u16string &host)
{
    sim::LoginInfo info;
    info.userName = u"tester";
    info.password = u"secret";
    info.appName = app;
    info.hostName = host;
    info.clientPid = 4242;
    info.netAddress = "127.0.0.1";
    const sim::LoginResult r = m_engine->login(info);
    EXPECT_TRUE(r.ok) << sim::toUtf8(r.error.text);
    return r.spid;
}

EngineHarness::Pending EngineHarness::start(int32_t spid, const std::u16string &sql)
{
    Pending p;
    auto slot = p.outcome;
    m_engine->executeBatch(spid, sql, [slot](sim::BatchOutcome o) { *slot = std::move(o); });
    return p;
}

sim::BatchOutcome EngineHarness::run(int32_t spid, const std::u16string &sql)
{
    Pending p = start(spid, sql);
    pump();
    EXPECT_TRUE(p.done()) << "batch still waits: " << sim::toUtf8(sql);
    return p.done() ? p.get() : sim::BatchOutcome{};
}

sim::ResultSet EngineHarness::query(int32_t spid, const std::u16string &sql)
{
    const sim::BatchOutcome o = run(spid, sql);
    for (const auto &s : o.statements) {
        for (const auto &m : s.messages)
            EXPECT_FALSE(m.isError) << sim::toUtf8(m.text);
        if (s.result)
            return *s.result;
    }
    ADD_FAILURE() << "no result set: " << sim::toUtf8(sql);
    return {};
}

void EngineHarness::pump(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        std::deque<Posted> due;
        std::deque<Posted> later;
        for (auto &p : m_posted)
            (p.due <= m_now ? due : later).push_back(std::move(p));
        m_posted = std::move(later);
        if (due.empty())
            return;
        for (auto &p : due)
            p.work();
    }
}

void EngineHarness::advance(std::chrono::milliseconds by)
{
    m_now += by;
    pump();
}

int columnIndex(const sim::ResultSet &rs, const std::string &name)
{
    for (size_t i = 0; i < rs.columns.size(); ++i) {
        if (sim::equalsNoCase(rs.columns[i].name, name))
            return static_cast<int>(i);
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

int64_t intAt(const sim::ResultSet &rs, size_t row, const std::string &column)
{
    const sim::Value &v = rs.rows.at(row).at(static_cast<size_t>(columnIndex(rs, column)));
    return sim::toInteger(v).value_or(-999999);
}

std::u16string textAt(const sim::ResultSet &rs, size_t row, const std::string &column)
{
    return sim::trimRight(sim::toText(rs.rows.at(row).at(static_cast<size_t>(columnIndex(rs, column)))));
}

bool nullAt(const sim::ResultSet &rs, size_t row, const std::string &column)
{
    return sim::isNull(rs.rows.at(row).at(static_cast<size_t>(columnIndex(rs, column))));
}

std::vector<sim::ServerMessage> messages(const sim::BatchOutcome &o)
{
    std::vector<sim::ServerMessage> out;
    for (const auto &s : o.statements)
        out.insert(out.end(), s.messages.begin(), s.messages.end());
    return out;
}

const sim::ServerMessage *firstError(const sim::BatchOutcome &o)
{
    for (const auto &s : o.statements) {
        for (const auto &m : s.messages) {
            if (m.isError)
                return &m;
        }
    }
    return nullptr;
}

void expectErrors(EngineHarness &h, int32_t spid, const std::vector<ErrorCase> &cases)
{
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const sim::BatchOutcome o = h.run(spid, c.sql);
        const sim::ServerMessage *e = firstError(o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, c.number) << sim::toUtf8(e->text);
    }
}

std::u16string processQuery(const std::u16string &orderBy)
{
    std::u16string q = testsupport::ProcessStatementU16();
    if (!orderBy.empty())
        q += u"\r ORDER BY " + orderBy;
    return q;
}

} // namespace simtest
