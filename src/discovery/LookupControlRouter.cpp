/*
 * Relays each bus control event to the lookup services that take control. An empty name reaches
 * all of them, and any other name only the service with that name.
 */
#include "discovery/LookupControlRouter.h"

#include "discovery/LookupService.h"

LookupControlRouter::LookupControlRouter(Services services) : services_(std::move(services)) {
    subscriptions_.add<EVT_LOOKUP_STATE_CONTROL>(this, &LookupControlRouter::handleStateControl);
}

void LookupControlRouter::handleStateControl(wxThreadEvent& event) {
    event.Skip();
    if (auto control = Bus::payloadOf<EVT_LOOKUP_STATE_CONTROL>(event)) apply(control->name, control->operation);
}

void LookupControlRouter::apply(const wxString& name, LookupStateControlEvent::Operation operation) {
    // The list is fetched from the callable on each event, so a service added later is reached
    // too.
    std::vector<LookupService*> services = services_();
    // The newest service first.
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        LookupService* service = *it;
        if (!service->takesControl() || !(name.empty() || name == service->getName())) continue;
        switch (operation) {
            case LookupStateControlEvent::START: service->start(); break;
            case LookupStateControlEvent::STOP: service->stop(); break;
            case LookupStateControlEvent::REFRESH: service->refresh(); break;
            // Other operations are ignored.
            default: break;
        }
    }
}
