#pragma once

// A small stand-in for the simulated database: enough statements to drive the protocol.
//   select @@version          one nvarchar row
//   select rows N             N rows of (id int, name nvarchar(20), note nchar(4) null)
//   select shared N           N rows of two nvarchar(4000) cells that share one text of 4,000 characters
//   select nulls              one row whose nullable columns are null
//   wait                      answers only after 10 s (or at once when cancelled)
//   kill N                    asks the server to close session N's connection
//   fail                      an error 208, DONE_ERROR
//   two                       two statements: a count of 3, then one row
// Logins: user "sa" with password "secret" (and any from the constructor).

#include "sim/engine/Engine.h"

#include <map>
#include <string>

namespace simtest {

class FakeEngine : public sim::Engine
{
public:
    explicit FakeEngine(uint32_t maxTds = 0x74000004) : m_maxTds(maxTds) {}

    sim::LoginResult login(const sim::LoginInfo &info) override
    {
        lastLogin = info;
        sim::LoginResult r;
        const auto it = m_logins.find(info.userName);
        if (it == m_logins.end() || it->second != info.password) {
            r.error.isError = true;
            r.error.number = 18456;
            r.error.severity = 14;
            r.error.state = 1;
            r.error.text = u"Login failed for user '" + info.userName + u"'.";
            return r;
        }
        r.ok = true;
        r.spid = m_nextSpid++;
        r.envChanges.push_back({sim::EnvChange::Database, u"master", u"master"});
        r.envChanges.push_back({sim::EnvChange::Language, u"us_english", u""});
        r.infos.push_back({false, 5701, 2, 0, u"Changed database context to 'master'.", u"", 1});
        r.infos.push_back({false, 5703, 1, 0, u"Changed language setting to us_english.", u"", 1});
        ++loggedIn;
        return r;
    }
    void logout(int32_t spid) override
    {
        --loggedIn;
        loggedOut.push_back(spid);
        m_waiting.erase(spid);
    }

    void executeBatch(int32_t spid, const std::u16string &text, std::function<void(sim::BatchOutcome)> done) override
    {
        ++batches;
        std::u16string sql = text;
        while (!sql.empty() && (sql.back() == u'\n' || sql.back() == u'\r' || sql.back() == u' '))
            sql.pop_back();
        sim::BatchOutcome out;
        if (sql == u"wait") {
            m_waiting[spid] = done;
            m_post(std::chrono::milliseconds(10000), [this, spid]() {
                auto it = m_waiting.find(spid);
                if (it == m_waiting.end())
                    return;
                auto d = it->second;
                m_waiting.erase(it);
                d({});
            });
            return;
        }
        if (sql == u"select @@version") {
            sim::ResultSet rs;
            rs.columns.push_back({"", {sim::ColumnType::NVarChar, 256, false}});
            rs.rows.push_back({std::u16string(u"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tFake")});
            sim::StatementOutcome s;
            s.result = rs;
            s.rowCount = 1;
            out.statements.push_back(s);
        } else if (sql.rfind(u"select rows ", 0) == 0) {
            const int n = std::stoi(std::string(sql.begin() + 12, sql.end()));
            sim::ResultSet rs;
            rs.columns.push_back({"id", {sim::ColumnType::Int, 0, false}});
            rs.columns.push_back({"name", {sim::ColumnType::NVarChar, 20, false}});
            rs.columns.push_back({"note", {sim::ColumnType::NChar, 4, true}});
            for (int i = 0; i < n; ++i)
                rs.rows.push_back({int64_t(i), std::u16string(u"row"), std::u16string(u"ab")});
            sim::StatementOutcome s;
            s.result = rs;
            s.rowCount = uint64_t(n);
            out.statements.push_back(s);
        } else if (sql.rfind(u"select shared ", 0) == 0) {
            const int n = std::stoi(std::string(sql.begin() + 14, sql.end()));
            sim::ResultSet rs;
            rs.columns.push_back({"a", {sim::ColumnType::NVarChar, 4000, false}});
            rs.columns.push_back({"b", {sim::ColumnType::NVarChar, 4000, false}});
            for (int i = 0; i < n; ++i) {
                const sim::SharedText text(std::u16string(4000, char16_t(u'a' + i % 26)));
                rs.rows.push_back({text, text});
            }
            sim::StatementOutcome s;
            s.result = rs;
            s.rowCount = uint64_t(n);
            out.statements.push_back(s);
        } else if (sql == u"select nulls") {
            sim::ResultSet rs;
            rs.columns.push_back({"a", {sim::ColumnType::SmallInt, 0, true}});
            rs.columns.push_back({"b", {sim::ColumnType::BigInt, 0, true}});
            rs.columns.push_back({"c", {sim::ColumnType::DateTime, 0, true}});
            rs.columns.push_back({"d", {sim::ColumnType::Binary, 2, true}});
            rs.columns.push_back({"e", {sim::ColumnType::NVarChar, 10, true}});
            rs.columns.push_back({"f", {sim::ColumnType::Int, 0, false}});
            rs.rows.push_back({sim::Value{}, int64_t(7), sim::Value{}, std::vector<uint8_t>{1, 2}, sim::Value{},
                               int64_t(9)});
            sim::StatementOutcome s;
            s.result = rs;
            s.rowCount = 1;
            out.statements.push_back(s);
        } else if (sql.rfind(u"kill ", 0) == 0) {
            const int victim = std::stoi(std::string(sql.begin() + 5, sql.end()));
            if (m_kill)
                m_kill(victim);
            out.statements.push_back({});
        } else if (sql == u"fail") {
            sim::StatementOutcome s;
            s.messages.push_back({true, 208, 1, 16, u"Invalid object name 'nowhere'.", u"", 1});
            s.error = true;
            out.statements.push_back(s);
        } else if (sql == u"two") {
            sim::StatementOutcome a;
            a.rowCount = 3;
            sim::StatementOutcome b;
            sim::ResultSet rs;
            rs.columns.push_back({"x", {sim::ColumnType::Int, 0, false}});
            rs.rows.push_back({int64_t(42)});
            b.result = rs;
            b.rowCount = 1;
            out.statements.push_back(a);
            out.statements.push_back(b);
        } else {
            sim::StatementOutcome s;
            s.messages.push_back({true, 102, 1, 15, u"Incorrect syntax near 'x'.", u"", 1});
            s.error = true;
            out.statements.push_back(s);
        }
        done(std::move(out));
    }

    void cancel(int32_t spid) override
    {
        ++cancels;
        auto it = m_waiting.find(spid);
        if (it == m_waiting.end())
            return;
        auto d = it->second;
        m_waiting.erase(it);
        sim::BatchOutcome o;
        o.cancelled = true;
        d(o);
    }

    void setKillHandler(KillHandler handler) override { m_kill = std::move(handler); }
    void setPost(Post post) override { m_post = std::move(post); }
    uint8_t versionMajor() const override { return m_maxTds >= 0x74000004 ? 15 : 8; }
    uint8_t versionMinor() const override { return 0; }
    uint16_t versionBuild() const override { return m_maxTds >= 0x74000004 ? 4000 : 2039; }
    uint32_t maxTdsVersion() const override { return m_maxTds; }
    std::u16string serverName() const override { return u"Microsoft SQL Server"; }

    void addLogin(const std::u16string &name, const std::u16string &password) { m_logins[name] = password; }

    sim::LoginInfo lastLogin;
    int loggedIn = 0;
    int batches = 0;
    int cancels = 0;
    std::vector<int32_t> loggedOut;

private:
    uint32_t m_maxTds;
    int32_t m_nextSpid = 51;
    std::map<std::u16string, std::u16string> m_logins{{u"sa", u"secret"}};
    std::map<int32_t, std::function<void(sim::BatchOutcome)>> m_waiting;
    KillHandler m_kill;
    Post m_post;
};

} // namespace simtest
