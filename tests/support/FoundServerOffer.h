// Posts a found server on the bus the way a lookup service does (EVT_LOOKUP_STATE_CHANGE, the transport in a
// hand-over), for tests that drive the connection manager without a lookup service. Any thread.
#pragma once

#include <wx/string.h>

class Application;

namespace testsupport {

// A plain TCP transport to host:port (not connected yet), labelled `label`, from no lookup service.
// `labelIsSerial` false: the label is the address the server was found at (a manual entry).
void offerFoundServer(Application* app, const wxString& host, int port, const wxString& label,
                      bool labelIsSerial = true);

}  // namespace testsupport
