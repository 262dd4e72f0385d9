// LookupSwitches: the core's handlers of the lookup switches. Automatic discovery (DNS service discovery,
// plain and TLS) and the two reverse-connection listeners are switched on or off: the choice is saved in
// the configuration and the discovery services are started or stopped by a call to the lookup control that the
// owner gives (the connection manager's router in the program). Also the client command that switches driver
// message tracing (EVT_SEND_USERSPACE_COMMAND).
//
// Ownership: owned by the client core; holds the Application it reads and writes (not owned) and the control.
// Threading: bindEvents/unbindEvents, every handler and every call of the control on the main thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include <wx/event.h>
#include <wx/string.h>
#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"

class Application;

class LookupSwitches : public wxEvtHandler {
public:
    // Starts, stops or refreshes the discovery service of that name (every one for an empty name).
    using LookupControl = std::function<void(const wxString& name, LookupStateControlEvent::Operation operation)>;

    LookupSwitches(Application& app, LookupControl control) : app_(app), control_(std::move(control)) {}
    ~LookupSwitches() override { unbindEvents(); }

    void bindEvents();
    void unbindEvents();

    void toggleAutoFind(wxThreadEvent& event);         // 48
    void handleDisableAutoFind(wxThreadEvent& event);  // 10
    void toggleReverseLookup(wxThreadEvent& event);    // 60
    void toggleSSLReverseLookup(wxThreadEvent& event); // 61
    void handleSendUserspaceCommand(wxThreadEvent& event);  // 79

private:
    // Flips the bool `key` (read with `defaultValue`) and starts or stops the named services in order.
    void toggle(const char* key, bool defaultValue, std::initializer_list<const char*> services);

    Application& app_;
    LookupControl control_;
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
