#include "SimClients.h"

#include "tests/support/ProcessStatement.h"

#include <signal.h>

#include <cctype>
#include <regex>
#include <sstream>

namespace simit {

namespace {

// tsql's prompt for a new batch is "1> "; "11> " is the prompt of a batch's eleventh line.
bool endsWithPrompt(const std::string &s, size_t from)
{
    if (s.size() < from + 3 || s.compare(s.size() - 3, 3, "1> ") != 0)
        return false;
    return s.size() == 3 || !std::isdigit(static_cast<unsigned char>(s[s.size() - 4]));
}

} // namespace

Tsql::Tsql(int port, const std::string &user, const std::string &password, const std::string &tdsVersion)
    // Unbuffered, and both streams in one pipe, so that a batch's messages come before the next prompt.
    : m_process({"sh", "-c", "exec stdbuf -o0 -e0 tsql -H 127.0.0.1 -p \"$0\" -U \"$1\" -P \"$2\" 2>&1",
                 std::to_string(port), user, password},
                {"TDSVER=" + tdsVersion})
{
}

bool Tsql::loggedIn()
{
    return m_process.waitForOutput([](const std::string &s) { return endsWithPrompt(s, 0); },
                                   std::chrono::seconds(15));
}

void Tsql::send(const std::string &sql)
{
    m_mark = m_process.output().size();
    m_process.write(sql + "\ngo\n");
}

bool Tsql::finish(std::chrono::milliseconds timeout)
{
    const size_t mark = m_mark;
    return m_process.waitForOutput([mark](const std::string &s) { return endsWithPrompt(s, mark); }, timeout);
}

bool Tsql::run(const std::string &sql, std::chrono::milliseconds timeout)
{
    send(sql);
    return finish(timeout);
}

std::string Tsql::last() const
{
    return m_process.output().substr(m_mark);
}

int Tsql::quit()
{
    m_process.write("exit\n");
    m_process.closeInput();
    return m_process.waitForExit(std::chrono::seconds(10));
}

TsqlRun runTsql(int port, const std::string &user, const std::string &password, const std::string &tdsVersion,
                const std::string &script, const std::vector<std::string> &env)
{
    std::vector<std::string> environment = {"TDSVER=" + tdsVersion};
    environment.insert(environment.end(), env.begin(), env.end());
    ChildProcess p({"tsql", "-H", "127.0.0.1", "-p", std::to_string(port), "-U", user, "-P", password}, environment);
    p.write(script);
    p.closeInput();
    TsqlRun r;
    r.exitCode = p.waitForExit(std::chrono::seconds(30));
    r.output = p.output();
    return r;
}

std::string processQuery(const std::string &orderBy)
{
    // tsql takes the batch line by line.
    std::string q = testsupport::ProcessStatement("\n");
    if (!orderBy.empty())
        q += "\n ORDER BY " + orderBy;
    return q;
}

std::vector<std::vector<std::string>> resultRows(const std::string &output, const std::string &firstColumn)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(output);
    std::string line;
    bool inside = false;
    auto split = [](const std::string &l) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream s(l);
        while (std::getline(s, cell, '\t'))
            cells.push_back(cell);
        if (!l.empty() && l.back() == '\t')
            cells.emplace_back();
        return cells;
    };
    while (std::getline(in, line)) {
        // Prompts of the lines tsql read stand before the header.
        const auto header = line.find(firstColumn + "\t");
        if (!inside && header != std::string::npos) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        if (line.find("rows affected)") != std::string::npos || line.find("row affected)") != std::string::npos)
            break;
        rows.push_back(split(line));
    }
    return rows;
}

} // namespace simit
