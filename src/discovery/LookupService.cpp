#include "discovery/LookupService.h"

#include "foundation/EventBus.h"
#include "foundation/LookupStateChangePayload.h"
#include "link/TransportHandOver.h"
#include "link/Transport.h"

LookupService::LookupService(Application* app, const wxString& name, const wxString& description)
    : name(name), app(app), description(description) {}

LookupService::~LookupService() = default;

void LookupService::shutdown() { takesControl_ = false; }

void LookupService::signalServerFound(std::unique_ptr<Transport> transport, const wxString& label) {
    // A transport whose event is never delivered (the program ends first) is closed and freed with it.
    LookupStateChangePayload found(std::make_shared<TransportHandOver>(std::move(transport)), this, label);
    found.labelIsSerial = labelsAreSerials();
    Bus::post<EVT_LOOKUP_STATE_CHANGE>(found);
}
