#include "app/StartOptions.h"

#include "foundation/RunFlags.h"

namespace {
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
    flags.daemonMode = parser.Found("n");
    wxString logName;
    options.logName = parser.Found("l", &logName) ? logName : wxString(flags.daemonMode ? "OSEventLog" : "");
    flags.traceMsgs = parser.Found("m");
    return options;
}
