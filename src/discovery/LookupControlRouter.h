// LookupControlRouter: the one binding of EVT_LOOKUP_STATE_CONTROL. For each request it calls start(), stop()
// or refresh() on the discovery service that the request names (the exact name, letter case counting), or on
// every service when the name is empty; an operation it does not know does nothing. The event goes on to
// older bindings.
//
// Ownership: owned by whoever wires the services to their owner (LocalApplication, or a test); it binds in
// its constructor and unbinds in its destructor. `services` is called on each request: it returns the
// services there are now, in the order they were made, each valid until the router's handler returns.
// A service that was shut down is passed over.
// Threading: main thread only.
#pragma once

#include <functional>
#include <vector>

#include <wx/event.h>

#include "foundation/EventBus.h"

class LookupService;

class LookupControlRouter : public wxEvtHandler {
public:
    using Services = std::function<std::vector<LookupService*>()>;

    explicit LookupControlRouter(Services services);
    LookupControlRouter(const LookupControlRouter&) = delete;
    LookupControlRouter& operator=(const LookupControlRouter&) = delete;

private:
    void handleStateControl(wxThreadEvent& event);

    Services services_;
    Bus::Subscriptions subscriptions_;  // unbinds itself last
};
