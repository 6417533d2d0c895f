#pragma once

#include <cstdio>
#include <optional>

// The program's own options, read before anything of Qt starts (no display is needed for them):
//   --help (-h), --version (-V)  print and end the program with status 0;
//   --in-data-folder             run in the program's folder under $XDG_DATA_HOME (made when missing),
//                                so that the column layout ColReg.dat is kept there: how the desktop's
//                                menu entry starts it.
// Anything else goes on to Qt as before (-platform, -style, ...).
struct TCommandLine
{
    std::optional<int> ExitNow; // the status to end with at once
    bool InDataFolder = false;
};

// Reads the options (printing what --help and --version print to out) and takes the program's own
// out of argc and argv.
TCommandLine ReadCommandLine(int &argc, char **argv, std::FILE *out);

// Makes the program's folder under $XDG_DATA_HOME (or ~/.local/share where that is unset or not an
// absolute path), readable by the user alone, and makes it the current folder. False, with the reason on
// err, when that cannot be done: the program then stays in the folder it was started in.
bool EnterDataFolder(std::FILE *err);
