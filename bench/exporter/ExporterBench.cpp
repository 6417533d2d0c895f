// tarnwick-exporter in front of many simulators: its CPU and memory when Prometheus scrapes every
// interval, what one hung server (SIGSTOP) costs a scrape, and its memory over many scrapes in a row.
//
//   bench_exporter [--servers 200] [--interval 15] [--scrapes 8] [--rounds 1000] [--timeout 10]

#include "tests/integration/exporter/ExporterRun.h"
#include "tests/support/SimLauncher.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace exporterit;

namespace {

// User and system CPU seconds of a process, from /proc.
double cpuSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double residentMiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

int argument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

int upCount(const std::string &metrics)
{
    int up = 0;
    for (size_t at = 0; (at = metrics.find("\nmssql_up{", at)) != std::string::npos; ++at)
        up += metrics.compare(metrics.find('}', at) + 1, 3, " 1\n") == 0;
    return up;
}

} // namespace

int main(int argc, char **argv)
{
    const int servers = argument(argc, argv, "--servers", 200);
    const int interval = argument(argc, argv, "--interval", 15);
    const int scrapes = argument(argc, argv, "--scrapes", 8);
    const int rounds = argument(argc, argv, "--rounds", 1000);
    const int timeout = argument(argc, argv, "--timeout", 10);

    std::vector<std::unique_ptr<testsupport::SimLauncher>> sims;
    TempFolder folder;
    const std::string pw = folder.write("pw", "secret\n");
    std::string yaml = "servers:\n";
    for (int i = 0; i < servers; ++i) {
        sims.push_back(std::make_unique<testsupport::SimLauncher>(
            std::vector<std::string>{"--login", "mon:secret", "--scenario", i % 2 ? "chain" : "demo", "--generate", "100"}));
        if (!sims.back()->running()) {
            std::fprintf(stderr, "simulator %d did not start: %s\n", i, sims.back()->errors().c_str());
            return 1;
        }
        yaml += "  - {name: s" + std::to_string(i) + ", address: \"127.0.0.1," + std::to_string(sims.back()->port()) +
                "\", auth: {user: mon, password_file: " + pw + "}}\n";
    }
    auto run = ExporterRun::WithConfig(folder, yaml);
    if (!run->running()) {
        std::fprintf(stderr, "the exporter did not start: %s\n", run->log().c_str());
        return 1;
    }
    const int pid = run->pid();
    std::printf("%d simulators; exporter pid %d, %.1f MiB at start\n", servers, pid, residentMiB(pid));

    // 1. Scraped every interval, as Prometheus does.
    HttpAnswer first = run->scrape(timeout);
    std::printf("first scrape (every login): %.3f s, %d of %d up\n", first.seconds, upCount(first.body), servers);
    const double cpu0 = cpuSeconds(pid);
    const auto wall0 = std::chrono::steady_clock::now();
    double slowest = 0;
    for (int i = 0; i < scrapes; ++i) {
        std::this_thread::sleep_until(wall0 + std::chrono::seconds(interval * (i + 1)));
        const HttpAnswer a = run->scrape(timeout);
        slowest = std::max(slowest, a.seconds);
        if (upCount(a.body) != servers)
            std::printf("  scrape %d: only %d up\n", i, upCount(a.body));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("every %d s, %d scrapes: CPU %.2f%% of one core, slowest scrape %.3f s, %.1f MiB resident, %d threads\n",
                interval, scrapes, 100.0 * (cpuSeconds(pid) - cpu0) / wall, slowest, residentMiB(pid), run->threads());

    // 2. One hung server costs its scrape only its timeout.
    kill(sims[1]->pid(), SIGSTOP);
    for (int i = 0; i < 3; ++i) {
        const HttpAnswer a = run->scrape(timeout);
        std::printf("one server stopped: scrape %.3f s (timeout %d s), %d of %d up\n", a.seconds, timeout, upCount(a.body), servers);
    }
    kill(sims[1]->pid(), SIGCONT);

    // 3. Memory over many scrapes in a row.
    double at10 = 0, most = 0;
    for (int i = 1; i <= rounds; ++i) {
        run->scrape(timeout);
        const double rss = residentMiB(pid);
        if (i == 10)
            at10 = rss;
        if (i > 10)
            most = std::max(most, rss);
        if (i % 100 == 0)
            std::printf("  after %d scrapes: %.1f MiB\n", i, rss);
    }
    std::printf("memory over %d scrapes: %.1f MiB after 10, at most %.1f MiB after that (%+.1f MiB)\n", rounds, at10, most,
                most - at10);
    run->stop();
    return 0;
}
