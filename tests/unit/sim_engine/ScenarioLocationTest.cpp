// Where --scenario finds its file: as given, or by a bare name in the installed scenario folder.

#include "sim/model/ScenarioLocation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

class ScenarioLocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "scenario-location-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_folder = m_root / "share" / "tarnwick-sim" / "scenarios";
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "demo.json") << "{}";
        std::ofstream(m_folder / "plain") << "{}";
        std::ofstream(m_root / "own.json") << "{}";
        fs::create_directory(m_folder / "chain.json");
        ASSERT_EQ(mkfifo((m_folder / "fifo.json").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo((m_root / "pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string reason(const std::string &given)
    {
        try {
            sim::findScenario(given, m_folder);
        } catch (const std::runtime_error &e) {
            return e.what();
        }
        return "found";
    }

    fs::path m_root;
    fs::path m_folder;
};

TEST_F(ScenarioLocation, APathAsGivenOrABareNameInTheFolder)
{
    const std::string own = (m_root / "own.json").string();
    EXPECT_EQ(sim::findScenario(own, m_folder), own);
    EXPECT_EQ(sim::findScenario("demo.json", m_folder), (m_folder / "demo.json").string());
    EXPECT_EQ(sim::findScenario("demo", m_folder), (m_folder / "demo.json").string());
    // A name that is a file of its own goes before NAME.json.
    EXPECT_EQ(sim::findScenario("plain", m_folder), (m_folder / "plain").string());
}

TEST_F(ScenarioLocation, OnlyRegularFilesAndNoFolderForAPath)
{
    struct Case
    {
        std::string given;
        std::string reason; // part of the message
    };
    const Case cases[] = {
        {(m_root / "pipe").string(), "is not a regular file"},
        {m_root.string(), "is not a regular file"},
        // A FIFO or a folder of that name in the scenario folder is passed over.
        {"fifo", "fifo: no such file, here or in " + m_folder.string()},
        {"chain", "chain: no such file, here or in " + m_folder.string()},
        {"missing", "missing: no such file, here or in"},
        // A name with a folder is a path: the scenario folder is not searched for it.
        {"sub/demo.json", "scenario sub/demo.json: no such file"},
        {(m_root / "demo.json").string(), "demo.json: no such file"},
        {"", "scenario: no file named"},
    };
    for (const Case &c : cases) {
        const std::string got = reason(c.given);
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.given << ": " << got;
    }
    EXPECT_EQ(reason("sub/demo.json").find("here or in"), std::string::npos);
}

TEST(ScenarioLocationInstalled, BesideTheBinFolderOfTheRunningProgram)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(sim::installedScenarioFolder(),
              (self.parent_path().parent_path() / "share" / "tarnwick-sim" / "scenarios").lexically_normal());
}

} // namespace
