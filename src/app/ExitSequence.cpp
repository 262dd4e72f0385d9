#include "app/ExitSequence.h"

#include <unistd.h>

#include <cstdlib>

#include <wx/log.h>

#include "app/DriverBridgeHolder.h"
#include "app/StartOptions.h"
#include "app/UserReplies.h"
#include "core/ConfigStore.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/RunFlags.h"
#include "app/ServiceInstallRun.h"
#include "entry/DetachedLaunch.h"
#include "entry/ProcessEnd.h"

ExitSequence::ExitSequence(Host& host, DriverBridgeHolder& driver, UserReplies& replies, ConfigStore& config,
                           const StartOptions& options, RunFlags& flags)
    : host_(host), driver_(driver), replies_(replies), config_(config), options_(options), flags_(flags) {}

void ExitSequence::bindEvents() {
    subscriptions_.add<EVT_APP_EXIT_REQUEST>(this, &ExitSequence::handleAppExitRequest);
    subscriptions_.add<EVT_CONNECTION_MANAGER_SHUTDOWN>(this, &ExitSequence::handleConnectionManagerShutdown);
    subscriptions_.add<EVT_TOGGLE_SERVICE>(this, &ExitSequence::handleToggleServiceOn);
}

void ExitSequence::unbindEvents() { subscriptions_.clear(); }

void ExitSequence::handleAppExitRequest(wxThreadEvent& event) {
    if (exitInProgress_) {
        wxLogMessage("Exit already in progress, request ignored");
        return;
    }
    auto request = Bus::payloadOf<EVT_APP_EXIT_REQUEST>(event);
    if (userKeepsRunning(request && request->askIfInUse)) return;
    exitInProgress_ = true;
    if (driver_.active())  // a bridge being opened is cancelled by the request
        Bus::postSignal<EVT_CLIENT_DRIVER_SHUTDOWN_REQUEST>();
    else
        Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>();
}

// No is the default answer; only an explicit Yes ends the client.
bool ExitSequence::userKeepsRunning(bool askIfInUse) {
    if (!askIfInUse || driver_.bindingsCount() == 0) return false;
    const int style = int(MessageBoxStyle::noDefault | MessageBoxStyle::iconWarning);
    return replies_.ask(Translations::getString("QUIT_WHILE_USING_MSG"), style) != MessageBoxStyle::yes;
}

void ExitSequence::handleToggleServiceOn(wxThreadEvent&) {
    if (driver_.bindingsCount() > 0) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Translations::getString("INSTALL_SERVICE_BUSY_USING_MSG"), MessageBoxStyle::error));
        return;
    }
    flags_.installServiceOnExit = true;
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
}

void ExitSequence::handleConnectionManagerShutdown(wxThreadEvent&) { finish(); }

void ExitSequence::finish() {
    host_.stopRunningParts();
    closeConfiguration();
    startFollowUpRun();
    if (flags_.daemonMode) return;  // main() returns once the loop has ended
    host_.releaseLog();
    ProcessEnd::now(0);
}

void ExitSequence::closeConfiguration() {
    config_.flush();
    if (flags_.daemonMode) host_.endMainLoop();
    if (flags_.deleteConfigOnExit) config_.deleteAll();
    config_.close();
}

// The service installation needs administrator rights: the system asks for them, then this program runs
// "-i" with the configuration in use. A client that ended for an installation that did not happen comes
// back.
void ExitSequence::startFollowUpRun() {
    if (flags_.installServiceOnExit) {
        if (!installService()) startAgain();
    } else if (flags_.relaunchClientOnExit) {
        startAgain();
    }
}

bool ExitSequence::installService() {
    const ServiceInstallRun::Outcome outcome =
        ServiceInstallRun::run(DetachedLaunch::ownProgramPath(), options_.configPath);
    if (outcome.installed)
        wxLogMessage("%s", outcome.message);
    else
        wxLogError("The service was not installed: %s", outcome.message);
    replies_.tellAfterWindow(outcome.told(), outcome.installed ? MessageBoxStyle::information : MessageBoxStyle::error);
    return outcome.installed;
}

// The new instance is started directly (no shell), detached, so it outlives this one; it gets this instance's
// arguments, so a client started on its own configuration ("-c FILE") comes back on it.
void ExitSequence::startAgain() {
    std::vector<std::string> argv = {DetachedLaunch::ownProgramPath()};
    argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
    DetachedLaunch::start(argv);
}

void ExitSequence::endForSystemShutdown() {
    driver_.shutdownNow();
    config_.close();  // a system shut-down must not lose settings written with a delayed flush
    _exit(0);
}
