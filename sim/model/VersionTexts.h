#pragma once

#include <string>

namespace sim {

// @@version of the servers the simulator can pose as, line breaks and tabs as the real ones have them.
std::u16string sql2000VersionText();
std::u16string sql2019VersionText();

// A --version-text argument: "\n", "\t" and "\\" stand for a line feed, a tab and a backslash.
std::u16string decodeVersionText(const std::string &escaped);

} // namespace sim
