#pragma once

// The simulator and the real clients (FreeTDS's tsql) as the tests drive them.

#include "tests/support/ChildProcess.h"
#include "tests/support/SimLauncher.h"

#include <memory>
#include <string>
#include <vector>

namespace simit {

// A tarnwick-sim of the test's own on a free loopback port: the tests' one launcher.
using SimInstance = testsupport::SimLauncher;
using testsupport::ChildProcess;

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
