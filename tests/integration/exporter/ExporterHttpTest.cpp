// What the exporter's HTTP side does with requests a scraper never sends: other methods, heads too
// big, clients too slow, and a thousand scrapes at once.

#include "ExporterRun.h"

#include "tests/support/SimLauncher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace exporterit;

namespace {

int connectTo(int port, bool blocking = true)
{
    const int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// What comes back on fd until the exporter closes it, or nothing more for timeout.
std::string readAll(int fd, std::chrono::milliseconds timeout)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return got;
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return got;
        got.append(buf, size_t(n));
    }
}

class ExporterHttp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.running());
        m_folder.write("pw", "secret\n");
        m_run = ExporterRun::WithConfig(m_folder, "web: {request_timeout: 1s, max_concurrent_scrapes: 4}\nservers:\n"
                                                  "  - {name: s, address: \"127.0.0.1," + std::to_string(m_sim.port()) +
                                                      "\", auth: {user: mon, password_file: " + m_folder.path() + "/pw}}\n");
        ASSERT_TRUE(m_run->running()) << m_run->log();
    }

    testsupport::SimLauncher m_sim{{"--login", "mon:secret", "--scenario", "chain"}};
    TempFolder m_folder;
    std::unique_ptr<ExporterRun> m_run;
};

TEST_F(ExporterHttp, AnswersTheThreePagesAndRefusesWhatIsNotAGet)
{
    const HttpAnswer root = HttpGet(m_run->port(), "/");
    EXPECT_EQ(root.status, 200);
    EXPECT_NE(root.body.find("<a href=\"metrics\">"), std::string::npos) << root.body;
    EXPECT_EQ(HttpGet(m_run->port(), "/-/healthy").status, 200);
    EXPECT_EQ(HttpGet(m_run->port(), "/metrics").status, 200);
    EXPECT_EQ(HttpGet(m_run->port(), "/nothing").status, 404);
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        const int fd = connectTo(m_run->port());
        const std::string request = method + " /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        const std::string answer = readAll(fd, std::chrono::seconds(5));
        EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << method << ": " << answer;
        EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos) << answer;
        close(fd);
    }
}

TEST_F(ExporterHttp, HugeAndSlowRequestsAreCutOffAndTheOthersServed)
{
    // A head that never ends (a megabyte of headers), and a body the size a GET never has.
    const int huge = connectTo(m_run->port());
    std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 1000; ++i)
        head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    (void)send(huge, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    const std::string cut = readAll(huge, std::chrono::seconds(5));
    EXPECT_EQ(cut.find("HTTP/1.1 200"), std::string::npos) << cut.substr(0, 200);
    close(huge);

    // A client that sends a byte now and then: gone once the request's time (1 s here) is out.
    const int slow = connectTo(m_run->port());
    const auto started = std::chrono::steady_clock::now();
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    bool closed = false;
    for (size_t i = 0; i < request.size() && !closed; ++i) {
        closed = send(slow, &request[i], 1, MSG_NOSIGNAL) != 1;
        pollfd p = {slow, POLLIN, 0};
        if (!closed && poll(&p, 1, 300) > 0) {
            char c;
            closed = recv(slow, &c, 1, 0) <= 0;
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(closed) << "a request that took " << took << " s was still read";
    EXPECT_LT(took, 4.0);
    close(slow);

    EXPECT_EQ(m_run->scrape(5).status, 200);
}

TEST_F(ExporterHttp, AThousandScrapesAtOnceAreAnsweredOrRefusedAndItGoesOn)
{
    rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
    constexpr int kScrapes = 1000;
    std::vector<int> sockets;
    for (int i = 0; i < kScrapes; ++i)
        sockets.push_back(connectTo(m_run->port(), false));
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::map<int, std::string> answers; // what each socket got
    std::vector<bool> sent(kScrapes, false), done(kScrapes, false);
    int left = kScrapes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polls;
        std::vector<int> index;
        for (int i = 0; i < kScrapes; ++i) {
            if (done[i] || sockets[i] < 0)
                continue;
            polls.push_back({sockets[i], short(sent[i] ? POLLIN : POLLOUT), 0});
            index.push_back(i);
        }
        if (polls.empty())
            break;
        if (poll(polls.data(), polls.size(), 200) <= 0)
            continue;
        for (size_t k = 0; k < polls.size(); ++k) {
            const int i = index[k];
            if (!polls[k].revents)
                continue;
            if (!sent[i]) {
                sent[i] = send(sockets[i], request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
                if (!sent[i])
                    done[i] = true, --left;
                continue;
            }
            char buf[8192];
            const ssize_t n = recv(sockets[i], buf, sizeof(buf), 0);
            if (n > 0)
                answers[i].append(buf, size_t(n));
            else
                done[i] = true, --left;
        }
    }
    EXPECT_EQ(left, 0) << "scrapes still open after 60 s";
    std::map<std::string, int> statuses;
    for (int i = 0; i < kScrapes; ++i) {
        if (sockets[i] >= 0)
            close(sockets[i]);
        const std::string &a = answers[i];
        statuses[a.empty() ? std::string("closed") : a.substr(0, 12)]++;
    }
    std::string tally;
    for (const auto &[status, count] : statuses)
        tally += status + ": " + std::to_string(count) + "\n";
    EXPECT_GT(statuses["HTTP/1.1 200"], 0) << tally;
    EXPECT_EQ(statuses["HTTP/1.1 200"] + statuses["HTTP/1.1 503"] + statuses["closed"], kScrapes) << tally;
    // Afterwards it answers as before.
    EXPECT_EQ(HttpGet(m_run->port(), "/-/healthy").status, 200);
    EXPECT_EQ(SampleOf(m_run->scrape(5).body, "mssql_up{server=\"s\"}"), 1) << tally << m_run->log();
}

} // namespace
