// tarnwick-sim: a simulated Microsoft SQL Server that speaks TDS on loopback, for tests,
// benchmarks and the demo.

#include "sim/engine/Engine.h"
#include "sim/engine/EngineConfig.h"
#include "sim/model/ScenarioLocation.h"
#include "sim/net/Browser.h"
#include "sim/net/Log.h"
#include "sim/net/Options.h"
#include "sim/net/Server.h"

#include <asio.hpp>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every connection is a descriptor; a thousand of them need more than the usual soft limit.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string printable(const std::string &address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The log's last lines are written on the way out, within a bound: a stderr that nobody reads does
// not hold the server's end.
struct LogFlushedAtEnd
{
    ~LogFlushedAtEnd() { sim::net::flushLog(std::chrono::seconds(2)); }
};

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const LogFlushedAtEnd flushed;
    sim::net::Options options;
    try {
        options = sim::net::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const sim::net::UsageError &e) {
        std::cerr << "tarnwick-sim: " << e.what() << "\n" << sim::net::usage();
        return 2;
    }
    if (options.help) {
        std::cout << sim::net::usage();
        return 0;
    }
    raiseDescriptorLimit();

    std::unique_ptr<sim::Engine> engine;
    try {
        if (!options.engine.scenarioFile.empty())
            options.engine.scenarioFile = sim::findScenario(options.engine.scenarioFile, sim::installedScenarioFolder());
        // A batch's results count against the session's cap while they are made, not only once
        // they are sent: a loop that selects for ever ends its session, not the server.
        options.engine.sessionMemoryBytes = options.limits.sessionBytes;
        engine = sim::makeEngine(options.engine);
    } catch (const std::exception &e) {
        sim::net::logLine(e.what());
        return 1;
    }

    // The event loop goes before the engine: the sessions it still holds log out on the way.
    try {
        asio::io_context io(1);
        sim::net::Server server(io, *engine, options);
        server.start();
        std::unique_ptr<sim::net::Browser> browser;
        if (options.browserPort) {
            sim::net::BrowserInstance instance;
            instance.serverName = sim::net::serverHostName();
            instance.instanceName = options.instance;
            instance.version = sim::net::browserVersion(engine->versionMajor(), engine->versionMinor(),
                                                        engine->versionBuild());
            instance.tcpPort = server.port();
            browser = std::make_unique<sim::net::Browser>(io, options.listen, *options.browserPort, instance);
        }

        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const asio::error_code &ec, int) {
            if (ec)
                return;
            server.stop();
            io.stop();
        });

        std::cout << "listening on " << printable(options.listen) << ":" << server.port() << "\n";
        if (browser)
            std::cout << "browser on " << printable(options.listen) << ":" << browser->port() << "\n";
        std::cout.flush();

        for (;;) {
            try {
                io.run();
                break;
            } catch (const std::exception &e) {
                // A fault in one handler must not take every session with it.
                sim::net::logLine(std::string("unexpected error: ") + e.what());
            }
        }
        server.stop();
    } catch (const sim::net::TlsError &e) {
        sim::net::logLine(std::string("cannot use the certificate: ") + e.what());
        return 1;
    } catch (const std::system_error &e) {
        sim::net::logLine("cannot listen on " + printable(options.listen) + ":" + std::to_string(options.port)
                          + ": " + e.what());
        return 1;
    }
    return 0;
}
