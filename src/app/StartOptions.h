// StartOptions: what the command line asks of one run, read once after the line is parsed: the paths and
// names it gives and which one-shot action (if any) it requests. The switches that live on as run flags
// ("-a", "-p", "-e", "-g", "-n", "-m") go to RunFlags instead.
//
// A plain record, owned by the application object; written on the main thread before anything starts.
#pragma once

#include <string>
#include <vector>

#include <wx/cmdline.h>
#include <wx/string.h>

struct RunFlags;

struct StartOptions {
    wxString logName;         // "-l", or "OSEventLog" in service mode, else empty (the log viewer)
    wxString configPath;      // "-c"; after the configuration opened, the path actually in use
    wxString language;        // "-q", upper case; empty: the configured language
    wxString redirectPath;    // "-r": replies go to this file
    wxString controlCommand;  // "-t": the command to send to a running instance
    bool sendsCommand = false;  // "-t" was given (its command may be empty, which is answered as an error)
    bool installService = false;    // "-i"
    bool uninstallService = false;  // "-u"
    bool restartService = false;    // "-w"
    bool installDrivers = false;    // "-d"
    bool uninstallDrivers = false;  // "-y"
    bool extractDrivers = false;    // "-x"
    std::vector<std::string> arguments;  // the whole line after the program name, for a restart

    // The environment entry ("QV_STARTED_BY_HOST", "1") the host library adds when it starts the program:
    // the run flag startedByHost. It is taken out of the environment when the line is read.
    static const char* const hostStartEntry;

    // Reads every option from a line the parser accepted and sets the run flags the line names. Returns
    // the options (without `arguments`); `flags` keeps its defaults for switches the line does not carry.
    static StartOptions fromParsedLine(const wxCmdLineParser& parser, RunFlags& flags);
};
