#pragma once

// Where `--scenario` finds its file: the path as given, or, for a bare name, the scenarios that are
// installed beside the simulator (share/tarnwick-sim/scenarios next to its bin folder), so that an
// installed `tarnwick-sim --scenario demo` needs no path.

#include <filesystem>
#include <string>

namespace sim {

// The scenario folder relative to the folder of the running executable; the packages install the
// scenarios there, and the build tree mirrors it.
inline constexpr const char *kScenarioFolderFromBin = "../share/tarnwick-sim/scenarios";

// The installed scenario folder of the running executable; empty where it cannot be told.
std::filesystem::path installedScenarioFolder();

// The file that `given` names: the path itself where it names a file; otherwise, for a name without
// a folder, NAME or NAME.json in `folder`. Only regular files are taken, so that a FIFO or a device
// cannot hold the start for good. Throws std::runtime_error with a one-line reason.
std::string findScenario(const std::string &given, const std::filesystem::path &folder);

} // namespace sim
