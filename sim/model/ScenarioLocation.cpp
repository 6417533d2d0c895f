#include "sim/model/ScenarioLocation.h"

#include <stdexcept>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool isThere(const fs::path &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

fs::path installedScenarioFolder()
{
    std::error_code ec;
    // Linux names the running executable here; elsewhere only a path given in full finds a scenario.
    const fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec || self.empty())
        return {};
    return (self.parent_path() / kScenarioFolderFromBin).lexically_normal();
}

std::string findScenario(const std::string &given, const fs::path &folder)
{
    if (given.empty())
        throw std::runtime_error("scenario: no file named");
    const fs::path path(given);
    if (isRegularFile(path))
        return given;
    if (isThere(path))
        throw std::runtime_error("scenario " + given + ": is not a regular file");

    if (!path.has_parent_path() && !folder.empty()) {
        for (const fs::path &candidate : {folder / path, folder / fs::path(given + ".json")}) {
            if (isRegularFile(candidate))
                return candidate.string();
        }
        throw std::runtime_error("scenario " + given + ": no such file, here or in " + folder.string());
    }
    throw std::runtime_error("scenario " + given + ": no such file");
}

} // namespace sim
