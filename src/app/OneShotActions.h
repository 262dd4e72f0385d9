// OneShotActions: the runs that do one thing and end before the client starts: the driver switches
// ("-d", "-y", "-x"), the service switches ("-i", "-u", "-w"), a command for the running instance ("-t"),
// and the hand-over to an instance that already runs (it is shown, or the user is told how to reach it).
//
// Every outcome is told through `output`; a failure sets the process's exit status (1 for a failed action
// or a "FAILED" answer, 2 for an "ERROR" answer or no answer at all). Main thread, before any other part
// of the client runs. Holds references to the start options and run flags (not owned).
#pragma once

#include <functional>

#include <wx/string.h>

struct RunFlags;
struct StartOptions;

class OneShotActions {
public:
    using Output = std::function<void(const wxString&)>;

    // `programName` is how this program was started (argv[0]), for the hint on reaching a service.
    OneShotActions(const StartOptions& options, const RunFlags& flags, Output output, wxString programName);

    // Runs the one action the command line asks for (the first in the order above). True when one ran:
    // the run then ends.
    bool runRequested();
    // True when another instance answers on the command interface: a service is refused a second
    // instance (exit status 1), a user is told how to reach a running service, a desktop client is asked
    // to show itself (unless "-g"). The run then ends.
    bool handOverToRunningInstance();

private:
    bool runInstallerAction();
    void sendControlCommand();

    const StartOptions& options_;
    const RunFlags& flags_;
    Output output_;
    wxString programName_;
};
