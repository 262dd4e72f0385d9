/*
 * Subscribes to EVT_LOOKUP_STATE_CHANGE on construction and appends each delivered server to
 * found, taking its transport out of the payload. waitFor pumps the event loop until enough
 * entries have arrived.
 */
#include "FoundServers.h"

#include "foundation/EventBus.h"
#include "link/Transport.h"
#include "link/TransportHandOver.h"
#include "support/WxTestApp.h"

FoundServers::FoundServers() {
    testsupport::ensureApp();
    subscriptions_.add<EVT_LOOKUP_STATE_CHANGE>(this, &FoundServers::handleFound);
}

FoundServers::~FoundServers() = default;

void FoundServers::handleFound(wxThreadEvent& event) {
    if (auto payload = Bus::payloadOf<EVT_LOOKUP_STATE_CHANGE>(event))
        found.push_back({payload->transport ? payload->transport->take() : nullptr, payload->source, payload->serverSerial});
}

bool FoundServers::waitFor(size_t count, int timeoutMs) {
    return testsupport::pumpUntil([&] { return found.size() >= count; }, std::chrono::milliseconds(timeoutMs));
}
