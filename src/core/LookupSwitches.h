// LookupSwitches: the core's handlers of the lookup switches. Automatic discovery (DNS service discovery,
// plain and TLS) and the two reverse-connection listeners are switched on or off: the choice is saved in
// the configuration and the discovery services are started or stopped through EVT_LOOKUP_STATE_CONTROL. Also the client
// command that switches driver message tracing (EVT_SEND_USERSPACE_COMMAND).
//
// Ownership: owned by the client core; holds the Application it reads and writes (not owned).
// Threading: bindEvents/unbindEvents and every handler on the main thread.
#pragma once

#include <initializer_list>

#include <wx/event.h>
#include <wx/string.h>
#include "foundation/EventBus.h"

class Application;

class LookupSwitches : public wxEvtHandler {
public:
    explicit LookupSwitches(Application& app) : app_(app) {}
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
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
