/*
 * Front end of the service. OnInit checks over IPC that the service runs, that the answer came
 * from a service, and that its version is accepted. runServiceGUI then builds the controller and
 * starts the poller. Every exit request ends in exitApp, which tears everything down and ends the
 * process.
 */
#include "gui/ServiceGUIApplication.h"

#include <cstdlib>

#include <wx/msgdlg.h>

#include "foundation/AppExitRequestPayload.h"
#include "foundation/Translations.h"
#include "foundation/ProductInfo.h"
#include "gui/GUIController.h"
#include "ipc/PosixIPCClient.h"
#include "frontend/ServiceStatePoller.h"
#include "frontend/ServiceVersionGate.h"
#include "platform/AdministratorPrompt.h"
#include "entry/DetachedLaunch.h"
#include "entry/ProcessPlatform.h"

ServiceGUIApplication::ServiceGUIApplication() {
    // Set before any IPC command is issued, so that OnInit's queries all go through the local
    // socket.
    PosixIPCClient::useLocalSocket(true);
    // Log-out or shut-down: end at once; the service goes on.
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) { std::exit(0); });
}

ServiceGUIApplication::~ServiceGUIApplication() {
    subscriptions_.clear();
    forwarder_.unbindEvents();
    if (poller_) poller_->stop();
    timers_.stop();
}

void ServiceGUIApplication::showMessage(const wxString& text, long style) {
    wxMessageBox(text, ProductInfo::clientName, style);
}

bool ServiceGUIApplication::Initialize(int& argc, wxChar** argv) {
    if (wxApp::Initialize(argc, argv)) return true;
    platform.exitCode = 1;  // no display (the toolkit said why): the front end did not start
    return false;
}

bool ServiceGUIApplication::OnInit() {
    GTKSuppressDiagnostics();
    wxString answer, error;
    if (!PosixIPCClient::issueIPCCommand("IS SERVICE", answer, error)) {
        showMessage(wxString::Format("The %s service is not currently running.\n\nPlease install/start the service first",
                                     ProductInfo::clientName),
                    wxOK | wxICON_EXCLAMATION);
        return false;
    }
    if (answer != "TRUE") {  // a desktop client answers: bring its window forward instead
        PosixIPCClient::issueIPCCommand("SHOW", answer, error);
        return false;
    }
    wxString version;
    const bool replied = PosixIPCClient::issueIPCCommand("VERSION", version, error);
    const ServiceVersionGate::Verdict verdict = ServiceVersionGate::check(replied, version, error);
    if (!verdict.accepted) {
        // A reply whose version is refused gets the error icon; no reply at all gets the
        // exclamation icon.
        showMessage(verdict.message, replied ? wxOK | wxICON_ERROR : wxOK | wxICON_EXCLAMATION);
        return false;
    }
    return runServiceGUI();
}

bool ServiceGUIApplication::runServiceGUI() {
    forwarder_.bindEvents();
    subscriptions_.add<EVT_APP_EXIT_REQUEST>(this, &ServiceGUIApplication::handleAppExitRequest);
    subscriptions_.add<EVT_TOGGLE_SERVICE>(this, &ServiceGUIApplication::handleToggleServiceOff);
    Translations::setLanguage(configReadString("/General/Language", "EN-US"));
    flags.qualifyByName = configReadBool("/General/QualifyByName", false);
    flags.qualifyByInterface = configReadBool("/General/QualifyByInterface", false);
    controller_ = std::make_unique<GUIController>("service", this, true);
    timers_.start();
    poller_ = std::make_unique<ServiceStatePoller>(timers_, [this](const wxString& text) {
        // CallAfter defers the report, so the message box opens from the event loop rather than
        // inside the poller's callback.
        CallAfter([this, text] { reportPollFailure(text); });
    });
    poller_->start();
    controller_->start();
    return true;
}

void ServiceGUIApplication::reportPollFailure(const wxString& text) {
    // A failure reported after exit has begun shows nothing and posts no second exit request.
    if (exiting_) return;
    showMessage(text, wxOK | wxICON_ERROR);
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
}

// Devices in use stay in use on the service: the front end never asks.
void ServiceGUIApplication::handleAppExitRequest(wxThreadEvent&) { exitApp(); }

void ServiceGUIApplication::handleToggleServiceOff(wxThreadEvent&) {
    // Sets the flag before posting the exit request, so it is already in place when exitApp runs.
    flags.uninstallServiceOnExit = true;
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
}

void ServiceGUIApplication::exitApp() {
    // Set first, so that a poll failure queued with CallAfter during teardown is dropped.
    exiting_ = true;
    // The controller is shut down and freed before the subscriptions, the poller and the timers
    // go, the reverse of runServiceGUI's order.
    if (controller_) controller_->shutdown();
    controller_.reset();
    subscriptions_.clear();
    forwarder_.unbindEvents();
    if (poller_) poller_->stop();
    timers_.stop();
    // An uninstall or restart of the service needs administrator rights and runs after this process ends.
    const std::vector<std::string> switches = exitSwitches();
    // The elevated helper is launched with this program's own path before the process ends.
    if (!switches.empty()) AdministratorPrompt::launch(DetachedLaunch::ownProgramPath(), switches);
    // std::exit ends the process here without returning to the event loop.
    std::exit(0);
}
