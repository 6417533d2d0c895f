// The scrape's text: every family with HELP and TYPE, a down server with no figures, label values
// escaped whatever the configuration or the server put in them, and a server's statuses bounded.

#include "app/exporter/MetricsText.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

std::string lineOf(const std::string &text, const std::string &start)
{
    const size_t at = text.find("\n" + start);
    if (at == std::string::npos)
        return {};
    const size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at - 1);
}

TServerSample upSample()
{
    TServerSample s;
    s.Up = true;
    s.WaitedSeconds = 0.25;
    s.Processes = 17;
    s.Statuses = {{QStringLiteral("sleeping"), 12}, {QStringLiteral("runnable"), 5}};
    s.Figures.blocked = 3;
    s.Figures.heads = 1;
    s.Figures.idleHeads = 1;
    s.Figures.deepestChain = 2;
    s.Figures.cycles = 0;
    s.Figures.longestWait = 42500;
    s.Figures.summedWait = 60250;
    return s;
}

TEST(MetricsText, AnUpServerHasEveryFamilyAndADownOneOnlyItsState)
{
    TExporterServer up;
    up.Name = QStringLiteral("orders");
    up.Labels = {{QStringLiteral("env"), QStringLiteral("prod")}};
    TExporterServer down;
    down.Name = QStringLiteral("legacy");
    TServerSample gone;
    gone.WaitedSeconds = 1.5;
    gone.Problem = QStringLiteral("no answer");
    const std::string text = MetricsText({{&up, upSample()}, {&down, gone}}, {QStringLiteral("1.2"), QStringLiteral("6.4.2")}).toStdString();

    EXPECT_EQ(lineOf(text, "mssql_up{server=\"orders\""), "mssql_up{server=\"orders\",env=\"prod\"} 1");
    EXPECT_EQ(lineOf(text, "mssql_up{server=\"legacy\""), "mssql_up{server=\"legacy\"} 0");
    EXPECT_EQ(lineOf(text, "mssql_scrape_duration_seconds{server=\"legacy\""), "mssql_scrape_duration_seconds{server=\"legacy\"} 1.5");
    EXPECT_EQ(lineOf(text, "mssql_sessions{server=\"orders\",env=\"prod\",status=\"sleeping\"}"),
              "mssql_sessions{server=\"orders\",env=\"prod\",status=\"sleeping\"} 12");
    EXPECT_EQ(lineOf(text, "mssql_blocked_sessions{"), "mssql_blocked_sessions{server=\"orders\",env=\"prod\"} 3");
    EXPECT_EQ(lineOf(text, "mssql_blocking_head_sessions{"), "mssql_blocking_head_sessions{server=\"orders\",env=\"prod\"} 1");
    EXPECT_EQ(lineOf(text, "mssql_blocking_idle_head_sessions{"), "mssql_blocking_idle_head_sessions{server=\"orders\",env=\"prod\"} 1");
    EXPECT_EQ(lineOf(text, "mssql_blocking_chain_depth_max{"), "mssql_blocking_chain_depth_max{server=\"orders\",env=\"prod\"} 2");
    EXPECT_EQ(lineOf(text, "mssql_blocking_cycles{"), "mssql_blocking_cycles{server=\"orders\",env=\"prod\"} 0");
    EXPECT_EQ(lineOf(text, "mssql_blocked_wait_seconds_max{"), "mssql_blocked_wait_seconds_max{server=\"orders\",env=\"prod\"} 42.5");
    EXPECT_EQ(lineOf(text, "mssql_blocked_wait_seconds_sum{"), "mssql_blocked_wait_seconds_sum{server=\"orders\",env=\"prod\"} 60.25");
    EXPECT_EQ(lineOf(text, "mssql_blocked_wait_seconds_count{"), "mssql_blocked_wait_seconds_count{server=\"orders\",env=\"prod\"} 3");
    EXPECT_EQ(lineOf(text, "tarnwick_exporter_build_info"), "tarnwick_exporter_build_info{version=\"1.2\",qtversion=\"6.4.2\"} 1");
    // Of the down server, nothing but its state and its wait: no figure of an earlier scrape.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 37) << text;
    EXPECT_EQ(text.find("legacy\"} 0\nmssql_up{server=\"legacy\""), std::string::npos);
    EXPECT_EQ(text.find("mssql_blocked_sessions{server=\"legacy\""), std::string::npos);

    // HELP and TYPE once for each family, before its samples.
    const std::regex type("# TYPE ([a-z_]+) (gauge|summary)\n");
    int families = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), type); it != std::sregex_iterator(); ++it) {
        ++families;
        EXPECT_NE(text.find("# HELP " + (*it)[1].str() + " "), std::string::npos) << (*it)[1];
    }
    EXPECT_EQ(families, 11);
}

TEST(MetricsText, LabelValuesAreEscapedAsTheTextFormatNeeds)
{
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("a\"b\\c\nd")), QByteArray("a\\\"b\\\\c\\nd"));
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("Склад")), QStringLiteral("Склад").toUtf8());

    TExporterServer server;
    server.Name = QStringLiteral("x\"} 1\nmssql_up{server=\"forged");
    TServerSample s = upSample();
    s.Statuses = {{QStringLiteral("run\"} 9\nfake 1"), 1}};
    const std::string text = MetricsText({{&server, s}}, {}).toStdString();
    EXPECT_EQ(text.find("\nmssql_up{server=\"forged"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nfake 1"), std::string::npos) << text;
    EXPECT_NE(text.find("status=\"run\\\"} 9\\nfake 1\""), std::string::npos) << text;
}

TEST(MetricsText, AServersStatusesAreBoundedAndTheRestSummedAsOther)
{
    TExporterServer server;
    server.Name = QStringLiteral("s");
    TServerSample s = upSample();
    s.Statuses.clear();
    for (int i = 0; i < 40; ++i)
        s.Statuses.emplace_back(QStringLiteral("status%1").arg(i), 2);
    s.Statuses.emplace_back(QString(500, QLatin1Char('x')), 1);
    const std::string text = MetricsText({{&server, s}}, {}).toStdString();
    const std::regex sample("\nmssql_sessions\\{[^\n]*status=\"([^\"]*)\"\\} ([0-9]+)");
    int series = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sample); it != std::sregex_iterator(); ++it) {
        ++series;
        EXPECT_LE((*it)[1].length(), 64);
        if ((*it)[1] == "other")
            EXPECT_EQ((*it)[2], "17"); // 8 statuses of 2, and the long one
    }
    EXPECT_EQ(series, 33);
}

} // namespace
