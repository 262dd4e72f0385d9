/*
 * Runs the three service flows. Each is gated by OSXService::mayChangeService and asks a running
 * instance over the command interface through ask() before the installer's steps.
 */
#include "app/ServiceActions.h"

#include "foundation/ProductInfo.h"
#include "ipc/PosixIPCClient.h"
#include "entry/DetachedLaunch.h"
#include "platform/OSXService.h"

namespace {
// True only when an instance answered; the error text is dropped, so a failed exchange and no
// instance look alike.
bool ask(const wxString& command, wxString* answer) {
    wxString error;
    return PosixIPCClient::issueIPCCommand(command, *answer, error);
}
}  // namespace

bool ServiceActions::install(const wxString& configPath, const Output& output) {
    if (!OSXService::mayChangeService(output)) return false;
    wxString answer;
    // Any answer means an instance runs, so installing is refused whatever it says; only "TRUE"
    // names it a service.
    if (ask("IS SERVICE", &answer)) {
        if (answer == "TRUE")
            output(wxString::Format("%s is already running as a service", ProductInfo::clientName));
        else
            output(wxString::Format("Please quit %s before installing as a service", ProductInfo::clientName));
        return false;
    }
    return OSXService::install(configPath, output) && OSXService::start(output);
}

bool ServiceActions::uninstall(const Output& output) {
    if (!OSXService::mayChangeService(output)) return false;
    wxString answer;
    // The answer is not checked: stopping and removing go ahead whether or not an instance
    // answered.
    ask("EXIT", &answer);
    return OSXService::stop(output) && OSXService::remove(output);
}

bool ServiceActions::restart(const Output& output) {
    if (!OSXService::mayChangeService(output)) return false;
    wxString answer;
    if (ask("IS SERVICE", &answer)) OSXService::stop(output);
    const bool started = OSXService::start(output);
    // The relaunch runs even when the start failed; only the returned value tells of that.
    DetachedLaunch::start({DetachedLaunch::ownProgramPath()});
    return started;
}
