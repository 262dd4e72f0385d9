// LookupControlRouter: the one binding of EVT_LOOKUP_STATE_CONTROL, and the way the services' owner calls
// them itself. For each request it calls start(), stop() or refresh() on the discovery service that the
// request names (the exact name, letter case counting), or on every service when the name is empty; an
// operation it does not know does nothing. The event goes on to older bindings.
//
// Ownership: owned by the object that owns the services (ConnectionManager, or a test); it binds in its
// constructor and unbinds in its destructor. `services` is called on each request: it returns the
// services there are now, in the order they were made, each valid until the call returns. A service that
// was shut down is passed over.
// Threading: main thread only.
#pragma once

#include <functional>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"

class LookupService;

class LookupControlRouter : public wxEvtHandler {
public:
    using Services = std::function<std::vector<LookupService*>()>;

    explicit LookupControlRouter(Services services);
    LookupControlRouter(const LookupControlRouter&) = delete;
    LookupControlRouter& operator=(const LookupControlRouter&) = delete;

    // Runs `operation` on the services that `name` addresses (every one for an empty name), the newest first.
    void apply(const wxString& name, LookupStateControlEvent::Operation operation);

private:
    void handleStateControl(wxThreadEvent& event);

    Services services_;
    Bus::Subscriptions subscriptions_;  // unbinds itself last
};
