#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Engine;

// Everything the simulated database is made from; the server's command line fills it.
struct EngineConfig
{
    std::vector<std::pair<std::string, std::string>> logins; // --login NAME:PASSWORD (UTF-8)
    std::string scenarioFile;                                  // --scenario FILE (JSON); may add logins too
    int generate = 0;                                          // --generate N synthetic processes
    std::string profile = "sql2000";                           // --profile sql2000|sql2019
    std::string statementLog;                                  // --statement-log FILE: every batch text, as received
    std::string versionText;                                   // --version-text TEXT: replaces @@version (\n, \t escapes)
    std::vector<std::string> windowsLogins;                    // --windows-login DOMAIN\user: admitted by an integrated login
    bool refuseLogins = false;                                 // --fault refuse-login
    std::string errorStatementPrefix;                          // --fault error-on=TEXT: a batch starting with TEXT gets an error
    int messagesPerBatch = 0;                                  // --fault messages=N[:TEXT]: a batch's answer begins with N PRINT messages
    std::string messagesPrefix;                                // ... only batches starting with TEXT, when given
    double rollbackMsPerRow = 0;                               // --rollback-ms-per-row MS: a killed transaction's rollback time a row
    size_t sessionMemoryBytes = 0;                             // --session-memory: a batch whose results pass it ends (0: no cap)
};

// Throws std::runtime_error with a one-line reason on a bad scenario file.
std::unique_ptr<Engine> makeEngine(const EngineConfig &config);

} // namespace sim
