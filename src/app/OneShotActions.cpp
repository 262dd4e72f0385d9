/*
 * Runs the command-line actions that end the process instead of starting the client: a driver or
 * service installation step, a control command sent to a running instance, or a hand-over to one.
 * Results are printed through the Output callback and reported in platform.exitCode: 1 for a
 * failed action, 2 for a command that could not be sent or was answered ERROR; success leaves the
 * code unchanged.
 */
#include "app/OneShotActions.h"

#include <wx/log.h>

#include "app/ServiceActions.h"
#include "app/StartOptions.h"
#include "driver/OSXClientDriver.h"
#include "entry/ProcessPlatform.h"
#include "foundation/ProductInfo.h"
#include "foundation/RunFlags.h"
#include "entry/PlainCommands.h"
#include "ipc/PosixIPCClient.h"

namespace {
bool sendQuery(const wxString& command, wxString* answer) {
    wxString error;
    return PosixIPCClient::issueIPCCommand(command, *answer, error);
}

// A failed one-shot action is a failure for scripts too. True: the action ran.
bool finish(bool succeeded) {
    if (!succeeded) platform.exitCode = 1;
    return true;
}
}  // namespace

OneShotActions::OneShotActions(const StartOptions& options, const RunFlags& flags, Output output,
                               wxString programName)
    : options_(options), flags_(flags), output_(std::move(output)), programName_(std::move(programName)) {}

// Installer actions come first, so a control command given along with one is not sent.
bool OneShotActions::runRequested() {
    if (runInstallerAction()) return true;
    if (!options_.sendsCommand) return false;
    sendControlCommand();
    return true;
}

// Only the first set flag in this order runs; with both installDrivers and restartService set,
// only the driver install runs.
bool OneShotActions::runInstallerAction() {
    if (options_.installDrivers) return finish(OSXClientDriver::quietExtractAndInstallDrivers(output_));
    if (options_.uninstallDrivers) return finish(OSXClientDriver::uninstallDrivers(output_));
    if (options_.restartService) return finish(ServiceActions::restart(output_));
    if (options_.installService) return finish(ServiceActions::install(options_.configPath, output_));
    if (options_.uninstallService) return finish(ServiceActions::uninstall(output_));
    if (options_.extractDrivers) return finish(OSXClientDriver::completelyExtractDrivers(output_));
    return false;
}

void OneShotActions::sendControlCommand() {
    wxString answer, error;
    if (PlainCommands::isBlank(options_.controlCommand.utf8_string())) {
        output_(PlainCommands::noCommandAnswer);
        platform.exitCode = 2;
        return;
    }
    if (!PosixIPCClient::issueIPCCommand(options_.controlCommand, answer, error)) {
        output_(error);
        platform.exitCode = 2;
        return;
    }
    output_(answer);
    // An answer starting FAILED gives 1 and one starting ERROR gives 2; any other answer leaves
    // the code unchanged.
    if (answer.StartsWith("FAILED"))
        platform.exitCode = 1;
    else if (answer.StartsWith("ERROR"))
        platform.exitCode = 2;
}

bool OneShotActions::handOverToRunningInstance() {
    wxString answer;
    // No answer means no running instance is reachable, so false lets this process start normally;
    // once an answer arrives, every branch returns true and this process stops.
    if (!sendQuery("IS SERVICE", &answer)) return false;
    if (flags_.daemonMode) {
        wxLogError("An instance of %s service is already running!", ProductInfo::clientName);
        platform.exitCode = 1;  // this service did not start: a failure for whoever started it
    } else if (answer == "TRUE") {
        output_(wxString::Format("%s is currently running as a service, run:\n\n%s -t \"HELP\"\n\non "
                                 "the command line for help.",
                                 ProductInfo::clientName, programName_));
    } else if (!flags_.startMinimized) {
        sendQuery("SHOW", &answer);
    }
    return true;
}
