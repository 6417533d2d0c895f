#pragma once

// The simulator and the real clients (FreeTDS's tsql) as the tests drive them.

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace simit {

// A tarnwick-sim of the test's own on a free loopback port.
class SimInstance
{
public:
    explicit SimInstance(std::vector<std::string> args = {}, bool withBrowser = false);
    ~SimInstance();
    bool running() const { return m_port != 0; }
    int port() const { return m_port; }
    int browserPort() const { return m_browserPort; }
    int pid() const { return m_process ? m_process->pid() : -1; }
    // SIGTERM and the exit code.
    int stop();
    std::string errors()
    {
        if (!m_process)
            return {};
        m_process->drain();
        return m_process->errors();
    }

private:
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
    int m_browserPort = 0;
};

// One tsql connection kept open, fed batch by batch.
class Tsql
{
public:
    Tsql(int port, const std::string &user, const std::string &password, const std::string &tdsVersion);
    // Sends the batch with "go" and waits for the next prompt; false when it did not come in time.
    bool run(const std::string &sql, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends without waiting; finish() waits for the answer.
    void send(const std::string &sql);
    bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // What the last batch printed.
    std::string last() const;
    bool loggedIn();
    int quit();

private:
    ChildProcess m_process;
    size_t m_mark = 0;
};

// tsql with the whole script on its standard input; its merged output.
struct TsqlRun
{
    int exitCode = 0;
    std::string output;
};
// env: more of tsql's environment, such as FREETDSCONF.
TsqlRun runTsql(int port, const std::string &user, const std::string &password, const std::string &tdsVersion,
                const std::string &script, const std::vector<std::string> &env = {});

// The process query, its lines joined by line breaks as the program sends it.
std::string processQuery(const std::string &orderBy = {});

// The data lines of a tsql result: between the header and the "(N rows affected)" line.
std::vector<std::vector<std::string>> resultRows(const std::string &output, const std::string &firstColumn);

} // namespace simit
