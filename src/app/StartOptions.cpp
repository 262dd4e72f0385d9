#include "app/StartOptions.h"

#include <cstdlib>
#include <cstring>

#include "foundation/RunFlags.h"

const char* const StartOptions::hostStartEntry = "QV_STARTED_BY_HOST";

namespace {
// True when the environment holds `name` set to "1"; the entry is removed either way, so that the programs
// this run starts (hooks, the run after a restart) do not inherit it.
bool takeEnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    const bool set = value && std::strcmp(value, "1") == 0;
    if (value) ::unsetenv(name);
    return set;
}

wxString valueOf(const wxCmdLineParser& parser, const char* option) {
    wxString value;
    return parser.Found(option, &value) ? value : wxString();
}
}  // namespace

StartOptions StartOptions::fromParsedLine(const wxCmdLineParser& parser, RunFlags& flags) {
    StartOptions options;
    options.language = valueOf(parser, "q").Upper();
    options.configPath = valueOf(parser, "c");
    options.sendsCommand = parser.Found("t", &options.controlCommand);
    options.redirectPath = valueOf(parser, "r");
    flags.adminMode = parser.Found("a");
    flags.preferIPv6 = parser.Found("p");
    if (parser.Found("e")) flags.autoFind = false;
    options.installDrivers = parser.Found("d");
    options.extractDrivers = parser.Found("x");
    options.uninstallDrivers = parser.Found("y");
    options.installService = parser.Found("i");
    options.restartService = parser.Found("w");
    options.uninstallService = parser.Found("u");
    flags.startMinimized = parser.Found("g");
    if (takeEnvironmentFlag(hostStartEntry)) flags.startedByHost = true;  // taken once: a second reading keeps it
    flags.daemonMode = parser.Found("n");
    wxString logName;
    options.logName = parser.Found("l", &logName) ? logName : wxString(flags.daemonMode ? "OSEventLog" : "");
    flags.traceMsgs = parser.Found("m");
    return options;
}
