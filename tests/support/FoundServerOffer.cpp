/*
 * Wraps an unconnected TCP transport to host:port in a hand-over, puts it into a lookup-state
 * payload with the label and no lookup service, and posts it on the event bus.
 */
#include "support/FoundServerOffer.h"

#include <memory>

#include "foundation/EventBus.h"
#include "foundation/LookupStateChangePayload.h"
#include "link/TCPTransport.h"
#include "link/TransportHandOver.h"

namespace testsupport {

void offerFoundServer(Application* app, const wxString& host, int port, const wxString& label, bool labelIsSerial) {
    auto transport = std::make_unique<TCPTransport>(-1, app, host, port, false);
    LookupStateChangePayload found(std::make_shared<TransportHandOver>(std::move(transport)), nullptr, label);
    found.labelIsSerial = labelIsSerial;
    Bus::post<EVT_LOOKUP_STATE_CHANGE>(found);
}

}  // namespace testsupport
