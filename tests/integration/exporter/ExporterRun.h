#pragma once

// tarnwick-exporter as a test runs it: a folder of its own for the configuration and the password
// files, the real program started on loopback (web.listen-address 127.0.0.1:0, its port read from its
// first log line), scraped over HTTP, and ended with the test. Every wait is bounded.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace exporterit {

// A folder removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::string &path() const { return m_path; }
    // Writes a file of the folder with that mode; returns its path.
    std::string write(const std::string &name, const std::string &text, int mode = 0600) const;

private:
    std::string m_path;
};

struct HttpAnswer
{
    int status = 0; // 0: no answer (refused, closed, timed out)
    std::string body;
    double seconds = 0;
};

// One request to 127.0.0.1:port, bounded by timeoutSeconds.
HttpAnswer HttpGet(int port, const std::string &path, double timeoutSeconds = 10, double scrapeTimeout = 0);

class ExporterRun
{
public:
    // Starts the exporter with these arguments (--web.listen-address 127.0.0.1:0 added unless given),
    // and these "NAME=value" entries added to the test's environment.
    explicit ExporterRun(std::vector<std::string> args, const std::vector<std::string> &env = {});
    // Starts it on a configuration file made of text in folder.
    static std::unique_ptr<ExporterRun> WithConfig(const TempFolder &folder, const std::string &yaml,
                                                   const std::vector<std::string> &env = {});

    bool running() const { return m_port != 0; }
    int port() const { return m_port; }
    int pid() const { return m_process.pid(); }
    // Everything it printed so far.
    std::string log();
    HttpAnswer scrape(double scrapeTimeout = 10);
    // Its threads now (from /proc).
    int threads() const;
    // SIGTERM, and its exit code within the bound.
    int stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    testsupport::ChildProcess m_process;
    int m_port = 0;
};

// The path of the built exporter.
std::string ExporterPath();

// One line of a scrape's text, "name{labels} value" → value; nullptr-like NaN when absent.
double SampleOf(const std::string &metrics, const std::string &series);

} // namespace exporterit
