#include "FoundServers.h"

#include "foundation/EventBus.h"
#include "link/Transport.h"
#include "support/WxTestApp.h"

FoundServers::FoundServers() {
    testsupport::ensureApp();
    Bus::bind<EVT_LOOKUP_STATE_CHANGE>(this, &FoundServers::handleFound);
}

FoundServers::~FoundServers() { Bus::unbind<EVT_LOOKUP_STATE_CHANGE>(this, &FoundServers::handleFound); }

void FoundServers::handleFound(wxThreadEvent& event) {
    if (auto payload = Bus::payloadOf<EVT_LOOKUP_STATE_CHANGE>(event))
        found.push_back({std::unique_ptr<Transport>(payload->takeTransport()), payload->source, payload->serverSerial});
}

bool FoundServers::waitFor(size_t count, int timeoutMs) {
    return testsupport::pumpUntil([&] { return found.size() >= count; }, std::chrono::milliseconds(timeoutMs));
}
