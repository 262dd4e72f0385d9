// ServiceGUIApplication: the window front end of a client that runs as the background service. Shows the
// ordinary main window (GUIController) and has no configuration, connections or driver of its own: the
// window's state comes from the service's state polls (ServiceStatePoller), its requests go to the service
// as commands (ServiceRequestForwarder) and its settings are the service's (ServiceCommandApplication).
//
// Created by the start-up when a start without arguments finds a service answering "IS SERVICE" with
// "TRUE". Exit paths (the window's Exit, the uninstall entry, a settings change that needs a restart, a
// failed poll) all end in exitApp(): window down, bindings undone, poll thread joined, the optional
// uninstall or restart of the service started with administrator rights, then the process ends with 0.
//
// Ownership: the front end's composition root: owns its timer service (started with the window, stopped at
// the exit) and hands it to the poller.
// Threading: main thread, except the poll thread's failure report, which only queues work for it.
#pragma once

#include <memory>

#include <wx/app.h>

#include "foundation/EventBus.h"
#include "foundation/TimerService.h"
#include "frontend/ServiceCommandApplication.h"
#include "frontend/ServiceRequestForwarder.h"

class GUIController;
class ServiceStatePoller;

class ServiceGUIApplication : public wxApp, public ServiceCommandApplication {
public:
    ServiceGUIApplication();
    ~ServiceGUIApplication() override;

    // The toolkit's start (the display opened); a failure ends the run with exit status 1.
    bool Initialize(int& argc, wxChar** argv) override;
    // The service checks ("IS SERVICE", "VERSION"); true only when the window is up.
    bool OnInit() override;

private:
    bool runServiceGUI();
    void handleAppExitRequest(wxThreadEvent& event);
    void handleToggleServiceOff(wxThreadEvent& event);
    // Shows the poll thread's failure text (main thread), then asks for the exit.
    void reportPollFailure(const wxString& text);
    [[noreturn]] void exitApp();
    void showMessage(const wxString& text, long style);

    TimerService timers_;  // the front end's timers; outlives the parts that hold one
    std::unique_ptr<GUIController> controller_;
    std::unique_ptr<ServiceStatePoller> poller_;
    ServiceRequestForwarder forwarder_;
    bool exiting_ = false;
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};
