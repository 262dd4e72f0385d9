/*
 * Declares the program's command-line options in one place and makes the early decision of whether
 * a line must run without a window. wantsConsole() builds its own parser, declares the same table,
 * parses it with logging off and then checks the switches that name one-shot actions. The shell
 * parses the line a second time with the same declare(), and that is the parse whose messages are
 * shown.
 */
#include "app/CommandLineOptions.h"

#include <wx/log.h>

#include "foundation/ProductInfo.h"

namespace CommandLineOptions {

wxString logo() {
    // Client name, version and a fixed tagline, joined as "name version, tagline".
    return wxString::Format("%s %s, %s", ProductInfo::clientName, ProductInfo::version,
                            "Use USB devices over a network");
}

void declare(wxCmdLineParser& parser) {
    // The order of these calls is the order options appear in the help text.
    parser.SetLogo(logo());
    parser.AddSwitch("h", "help", "Display this help", wxCMD_LINE_OPTION_HELP);
    parser.AddOption("c", "config", "configuration file to use");
    parser.AddSwitch("a", "admin", "administrator mode");
    parser.AddOption("t", "control", "Issue command to running client");
    parser.AddSwitch("p", "preferipv6", "Prefer IPv6/IPv4 dual-stack");
    parser.AddOption("q", "language", "Set language [EN-US, ZH-CN, FR-FR, RU-RU, DE-DE, IT-IT, ES-AR]");
    parser.AddSwitch("e", "autofind-off", "Start with auto-find off");
    parser.AddSwitch("g", "start-minimized", "Start the client minimized");
    parser.AddOption("r", "redirect",
                     "When used with arguments t/d/x/i/u, redirect output to file instead of console");
    parser.AddOption("l", "log", "log file to write (\"OSEventLog\"=syslog)");
    // The switches "m", "w" and "n" are declared without a long name or a description.
    parser.AddSwitch("m", wxEmptyString, wxEmptyString);
    parser.AddSwitch("d", "install-drivers", "install drivers");
    parser.AddSwitch("x", "extract-drivers", "extract drivers");
    parser.AddSwitch("i", "install-service", "Install client as a service");
    parser.AddSwitch("u", "uninstall-service", "Uninstall service");
    parser.AddSwitch("y", "uninstall-drivers", "Uninstall drivers");
    parser.AddSwitch("w", wxEmptyString, wxEmptyString);
    parser.AddSwitch("n", wxEmptyString, wxEmptyString);
    // Only "-" starts an option.
    parser.SetSwitchChars("-");
}

namespace {
// Parses quietly: the run-mode decision must not print; the shell parses again and prints.
int quietParse(wxCmdLineParser& parser) {
    // wxLogNull mutes wx logging while it lives, and Parse(false) shows no usage text, so nothing
    // reaches the user here.
    wxLogNull quiet;
    return parser.Parse(false);
}
}  // namespace

bool wantsConsole(int argc, char** argv) {
    wxCmdLineParser parser(argc, argv);
    declare(parser);
    int result = quietParse(parser);
    // Parse gives 0 for a usable line, -1 for help and a positive value for an error; each nonzero
    // result counts as console work.
    if (result != 0) return true;  // help or a refused line: printed and ended without a window
    wxString command;
    // "-t" counts only when it carries a non-empty command.
    if (parser.Found("t", &command) && !command.empty()) return true;
    // Other options such as "-a", "-c", "-r" or "-l" leave the choice to the windowed shell.
    for (const char* name : {"d", "x", "y", "i", "u", "w", "n"})
        if (parser.Found(name)) return true;
    return false;
}

}  // namespace CommandLineOptions
