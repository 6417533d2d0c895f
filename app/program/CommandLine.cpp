#include "CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef TARNWICK_PROGRAM_VERSION
#error "the build gives the program's version (TARNWICK_PROGRAM_VERSION)"
#endif

namespace {

const char kUsage[] =
    "Usage: tarnwick [--help] [--version] [--in-data-folder] [Qt's options, such as -platform NAME]\n"
    "Watches and clears the processes of a Microsoft SQL Server: one grid of every server process,\n"
    "coloured by its blocking state, the Blocking page with the chains, kills after a confirmation,\n"
    "and an event history of every connection, server message, error and kill; the Timeline of\n"
    "every reading recorded, and the Servers page, which watches many servers at once.\n"
    "\n"
    "  -h, --help        print this help and end\n"
    "  -V, --version     print the program's version and end\n"
    "  --in-data-folder  run in $XDG_DATA_HOME/tarnwick (~/.local/share/tarnwick), where the grid's\n"
    "                    column layout ColReg.dat is then kept; the desktop's menu entry starts it so\n"
    "\n"
    "The connection's settings come from the environment, in the manner of sqlcmd:\n"
    "  TARNWICK_SERVER          the server: a name, host,port or host\\instance (default: localhost)\n"
    "  TARNWICK_USER            the SQL Server login offered in the login dialog (default: sa)\n"
    "  TARNWICK_PASSWORD        its password (never shown, logged or stored)\n"
    "  TARNWICK_ODBC_DRIVER     another ODBC driver, a path or a registered name\n"
    "  TARNWICK_BROWSE_ADDRESS  where the server list asks for instances (default: 255.255.255.255)\n"
    "  TARNWICK_BROWSE_PORT     the SQL Server Browser port for that (default: 1434)\n"
    "  TARNWICK_LOGIN_TIMEOUT   seconds a login may take, 0 for no limit (default: 15)\n"
    "  TARNWICK_QUERY_TIMEOUT   seconds a statement may wait, 0 for no limit (default: 30)\n"
    "  TARNWICK_CANCEL_TIMEOUT  seconds the server may take to answer a cancel (default: 5)\n"
    "  TARNWICK_ENCRYPT         TLS: off, request or require (default: the driver's own)\n"
    "  TARNWICK_CA_FILE         certificates to trust (PEM) for the server's certificate\n"
    "  TARNWICK_RECORDING       the recording's file, or off (default:\n"
    "                           $XDG_STATE_HOME/tarnwick/recordings.sqlite)\n"
    "  TARNWICK_RECORDING_DAYS  days of readings the recording keeps (default: 14)\n"
    "  TARNWICK_RECORDING_MB    megabytes the recording may hold (default: 256)\n"
    "\n"
    "Otherwise the grid's column layout is ColReg.dat in the current folder. SIGTERM, SIGHUP and\n"
    "SIGINT close the window as its close box does. See tarnwick(1).\n";

bool is(const char *argument, const char *shortName, const char *longName)
{
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

// $XDG_DATA_HOME when it is absolute (the XDG base directories ignore a relative one), else ~/.local/share.
std::filesystem::path dataHome()
{
    if (const char *given = std::getenv("XDG_DATA_HOME"); given && std::filesystem::path(given).is_absolute())
        return given;
    const char *home = std::getenv("HOME");
    if (!home || !std::filesystem::path(home).is_absolute())
        return {};
    return std::filesystem::path(home) / ".local" / "share";
}

} // namespace

TCommandLine ReadCommandLine(int &argc, char **argv, std::FILE *out)
{
    TCommandLine line;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (is(argv[i], "-h", "--help")) {
            std::fputs(kUsage, out);
            std::fflush(out);
            line.ExitNow = 0;
            return line;
        }
        if (is(argv[i], "-V", "--version")) {
            std::fputs("tarnwick " TARNWICK_PROGRAM_VERSION "\n", out);
            std::fflush(out);
            line.ExitNow = 0;
            return line;
        }
        if (std::strcmp(argv[i], "--in-data-folder") == 0) {
            line.InDataFolder = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return line;
}

bool EnterDataFolder(std::FILE *err)
{
    namespace fs = std::filesystem;
    const fs::path home = dataHome();
    if (home.empty()) {
        std::fputs("tarnwick: neither XDG_DATA_HOME nor HOME names a folder; staying in the current one\n", err);
        return false;
    }
    const fs::path folder = home / "tarnwick";
    std::error_code ec;
    const bool made = fs::create_directories(folder, ec);
    // Only a real folder: a file, or a link to somewhere else, in its place is left alone.
    if (ec || fs::is_symlink(fs::symlink_status(folder)) || !fs::is_directory(fs::symlink_status(folder))) {
        std::fprintf(err, "tarnwick: cannot use %s as the program's folder%s%s; staying in the current one\n",
                     folder.string().c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
        return false;
    }
    if (made)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::current_path(folder, ec);
    if (ec) {
        std::fprintf(err, "tarnwick: cannot work in %s: %s; staying in the current one\n", folder.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}
