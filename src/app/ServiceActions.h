// ServiceActions: the one-shot flows of the service switches ("-i", "-u", "-w"), each a short sequence of
// a question to a running instance and the installer's steps (OSXService).
//
// Each flow first checks that it may change the service (root); a refused flow prints "Please run with sudo"
// and does nothing else. Every outcome is printed through `output`; each flow returns true when it did what was asked, so the run
// can end with status 1 otherwise. Main thread, before any other part of the client runs.
#pragma once

#include <functional>

#include <wx/string.h>

class ServiceActions {
public:
    using Output = std::function<void(const wxString&)>;

    // "-i": refused while an instance answers; else installs and, when that succeeded, starts the daemon.
    static bool install(const wxString& configPath, const Output& output);
    // "-u": asks a running instance to exit, then stops the daemon and, when that succeeded, removes it.
    static bool uninstall(const Output& output);
    // "-w": stops the daemon when an instance answers, starts it in any case, then starts this program
    // again in the background without arguments (it becomes the front end once the service answers).
    static bool restart(const Output& output);
};
