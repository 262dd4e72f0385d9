// FoundServers: collects every server handed over on EVT_LOOKUP_STATE_CHANGE (12) while it exists, and
// owns (deletes) the transports it received. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include <wx/event.h>

#include "foundation/EventBus.h"
#include "foundation/LookupStateChangePayload.h"

class Transport;

class FoundServers : public wxEvtHandler {
public:
    FoundServers();
    ~FoundServers() override;

    struct Found {
        std::unique_ptr<Transport> transport;
        const void* source;
        wxString label;
    };
    std::vector<Found> found;

    // Pumps the bus until `count` servers arrived or `timeoutMs` passed; returns whether they did.
    bool waitFor(size_t count, int timeoutMs = 5000);

private:
    void handleFound(wxThreadEvent& event);

    Bus::Subscriptions subscriptions_;
};
