// ServiceInstallRun: installs this client as the background service once the desktop client has stopped
// its running parts (the installation refuses while a client answers on the command interface). It runs
// this program with "-i", the configuration in use and "-r <reply file>" with administrator rights (the
// system's credentials prompt), waits for it, and reads the reply the installation wrote into a folder
// of this run's own. The outcome tells whether the service was installed and what to tell the user: the
// installation's own text (its success, or the failure it met, under a headline that says nothing was
// installed), or why nothing was installed (the administrator prompt could not be started, or it ended
// without a word from the installation, as when the user cancels it). A reply file the installation did
// not write is no error of its own (nothing is logged for it).
//
// Main thread, at the end of the exit sequence (the window is gone); run() blocks until the installation
// has ended.
#pragma once

#include <string>

#include <wx/string.h>

struct ToolResult;

class ServiceInstallRun {
public:
    struct Outcome {
        bool installed = false;
        wxString message;  // for the user: the installation's own text, or why nothing was installed
        // What the user is told: a failure's headline ("The ... service was not installed."), a blank line,
        // then the message; a success's message alone.
        wxString told() const;
    };

    static Outcome run(const std::string& program, const wxString& configPath);
    // The outcome of a finished run: the administrator prompt's result and the reply file's text.
    static Outcome outcomeOf(const ToolResult& result, const wxString& reply);
};
