/*
 * Supplies the default manual-server and rendezvous edits of CommandHost: the adds post a lookup
 * event and report success, the removals change nothing, and a requested save flushes the
 * configuration at once.
 */
#include "ipc/CommandHost.h"

#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/StringPayload.h"

bool CommandHost::postManualServer(const wxString& host, int port) {
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload(host, port));
    return true;
}

bool CommandHost::postRendezvousAddress(const wxString& address) {
    Bus::post<EVT_NEXLUME_LOOKUP_ADD_SERVER>(StringPayload(address));
    return true;
}

bool CommandHost::addManualServer(const wxString& host, int port) { return postManualServer(host, port); }

// Nothing is edited here; the removal is left to the events the command table posts, and the list
// is reported saved.
bool CommandHost::removeManualServer(const wxString&, int) { return true; }

bool CommandHost::addRendezvousAddress(const wxString& address) { return postRendezvousAddress(address); }

bool CommandHost::removeRendezvousAddress(const wxString&) { return true; }

void CommandHost::saveConfigurationSoon() { commandSettings().configFlush(); }
