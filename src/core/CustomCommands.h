// CustomCommands: a text command typed by the user (EVT_CUSTOM_COMMAND). "DRIVER,<text>" (any letter case) sends
// <text> to the kernel driver (EVT_SEND_DRIVER_COMMAND; the driver bridge is created for it when there is none);
// "USER,<text>" is a command for the client itself (EVT_SEND_USERSPACE_COMMAND, see LookupSwitches). An empty <text>
// and any other command do nothing. Who may send a driver command is decided where the command arrives.
//
// Ownership: owned by the core; holds the host (not owned).
// Threading: bindEvents/unbindEvents and the handler on the main thread.
#pragma once

#include <wx/event.h>
#include "foundation/EventBus.h"

class DriverControlHost;

class CustomCommands : public wxEvtHandler {
public:
    explicit CustomCommands(DriverControlHost& host) : host_(host) {}
    ~CustomCommands() override { unbindEvents(); }

    void bindEvents();
    void unbindEvents();

    void handleCustomCommand(wxThreadEvent& event);  // 63

private:
    DriverControlHost& host_;
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
