#include "ExporterRun.h"

#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sys/stat.h>

namespace exporterit {

TempFolder::TempFolder()
{
    std::string pattern = "/tmp/tarnwick-exporter-test.XXXXXX";
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (!m_path.empty())
        std::system(("rm -rf '" + m_path + "'").c_str());
}

std::string TempFolder::write(const std::string &name, const std::string &text, int mode) const
{
    const std::string file = m_path + "/" + name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    chmod(file.c_str(), static_cast<mode_t>(mode));
    return file;
}

std::string ExporterPath()
{
    return TARNWICK_EXPORTER_PATH;
}

HttpAnswer HttpGet(int port, const std::string &path, double timeoutSeconds, double scrapeTimeout)
{
    httplib::Client client("127.0.0.1", port);
    const auto whole = std::chrono::duration<double>(timeoutSeconds);
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
    httplib::Headers headers;
    if (scrapeTimeout > 0)
        headers.emplace("X-Prometheus-Scrape-Timeout-Seconds", std::to_string(scrapeTimeout));
    const auto started = std::chrono::steady_clock::now();
    const httplib::Result result = client.Get(path.c_str(), headers);
    HttpAnswer answer;
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
    }
    return answer;
}

ExporterRun::ExporterRun(std::vector<std::string> args, const std::vector<std::string> &env)
    : m_process([&] {
          std::vector<std::string> argv = {ExporterPath()};
          bool listens = false;
          for (const std::string &a : args)
              listens = listens || a.rfind("--web.listen-address", 0) == 0;
          if (!listens)
              argv.push_back("--web.listen-address=127.0.0.1:0");
          argv.insert(argv.end(), args.begin(), args.end());
          return argv;
      }(),
                env)
{
    const std::regex listening("listening on [^ ]+ \\(port ([0-9]+)\\)");
    std::smatch m;
    const bool started = m_process.waitForOutput(
        [&](const std::string &out) { return std::regex_search(out, m, listening) || out.find("tarnwick-exporter: ") != std::string::npos; },
        std::chrono::seconds(15));
    const std::string out = m_process.output();
    if (started && std::regex_search(out, m, listening))
        m_port = std::stoi(m[1]);
}

std::unique_ptr<ExporterRun> ExporterRun::WithConfig(const TempFolder &folder, const std::string &yaml,
                                                     const std::vector<std::string> &env)
{
    return std::make_unique<ExporterRun>(std::vector<std::string>{"--config.file=" + folder.write("exporter.yml", yaml)},
                                         env);
}

std::string ExporterRun::log()
{
    m_process.drain();
    return m_process.output();
}

HttpAnswer ExporterRun::scrape(double scrapeTimeout)
{
    m_process.drain();
    return HttpGet(m_port, "/metrics", scrapeTimeout + 5, scrapeTimeout);
}

int ExporterRun::threads() const
{
    int count = 0;
    if (DIR *d = opendir(("/proc/" + std::to_string(m_process.pid()) + "/task").c_str())) {
        while (const dirent *e = readdir(d))
            count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

int ExporterRun::stop(std::chrono::milliseconds bound)
{
    m_process.signal(SIGTERM);
    return m_process.waitForExit(bound);
}

double SampleOf(const std::string &metrics, const std::string &series)
{
    const size_t at = metrics.find("\n" + series + " ");
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(metrics.c_str() + at + series.size() + 2, nullptr);
}

} // namespace exporterit
