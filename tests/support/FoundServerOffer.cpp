#include "support/FoundServerOffer.h"

#include <memory>

#include "foundation/EventBus.h"
#include "foundation/LookupStateChangePayload.h"
#include "link/TCPTransport.h"
#include "link/TransportHandOver.h"

namespace testsupport {

void offerFoundServer(Application* app, const wxString& host, int port, const wxString& label) {
    auto transport = std::make_unique<TCPTransport>(-1, app, host, port, false);
    Bus::post<EVT_LOOKUP_STATE_CHANGE>(
        LookupStateChangePayload(std::make_shared<TransportHandOver>(std::move(transport)), nullptr, label));
}

}  // namespace testsupport
