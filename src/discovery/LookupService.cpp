#include "discovery/LookupService.h"

#include "foundation/EventBus.h"
#include "foundation/LookupStateChangePayload.h"
#include "link/TransportHandOver.h"
#include "link/Transport.h"
#include "foundation/LookupStateControlEvent.h"

LookupService::LookupService(Application* app, const wxString& name, const wxString& description)
    : name(name), app(app), description(description) {
    bindEvents();
}

// The owner unbinds through shutdown() first; unbinding again here only keeps a missed shutdown from
// leaving a handler bound to a deleted object.
LookupService::~LookupService() { unbindEvents(); }

void LookupService::shutdown() { unbindEvents(); }

void LookupService::bindEvents() {
    if (bound) return;
    subscriptions_.add<EVT_LOOKUP_STATE_CONTROL>(this, &LookupService::handleStateControlEvent);
    bound = true;
}

void LookupService::unbindEvents() {
    if (!bound) return;
    subscriptions_.clear();
    bound = false;
}

void LookupService::handleStateControlEvent(wxThreadEvent& event) {
    event.Skip();
    auto control = Bus::payloadOf<EVT_LOOKUP_STATE_CONTROL>(event);
    if (!control || !(control->name.empty() || control->name == name)) return;
    switch (control->operation) {
        case LookupStateControlEvent::START: start(); break;
        case LookupStateControlEvent::STOP: stop(); break;
        case LookupStateControlEvent::REFRESH: refresh(); break;
        default: break;
    }
}

void LookupService::signalServerFound(std::unique_ptr<Transport> transport, const wxString& label) {
    // A transport whose event is never delivered (the program ends first) is closed and freed with it.
    LookupStateChangePayload found(std::make_shared<TransportHandOver>(std::move(transport)), this, label);
    found.labelIsSerial = labelsAreSerials();
    Bus::post<EVT_LOOKUP_STATE_CHANGE>(found);
}
