/*
 * Routes the command interface's manual-list and rendezvous edits to the matching lookup service
 * of the connection manager, and falls back to CommandHost's posting defaults while no manager or
 * matching service exists.
 */
#include "app/ManualListEdits.h"

#include "core/ConnectionManager.h"
#include "discovery/ManualLookupService.h"
#include "discovery/NexlumeLookupService.h"
#include "ipc/CommandHost.h"

namespace {
// The connection manager's lookup service of type `Service`, or null (none made yet, or already ended).
template <class Service>
Service* lookupService(ConnectionManager* manager) {
    if (!manager) return nullptr;
    // The first service whose dynamic type matches wins; none matching gives null.
    for (LookupService* service : manager->getLookupServices())
        if (auto* found = dynamic_cast<Service*>(service)) return found;
    return nullptr;
}
}  // namespace

bool ManualListEdits::addServer(const wxString& host, int port) {
    auto* manual = lookupService<ManualLookupService>(manager.get());
    // While no manual service exists, the server is posted through CommandHost instead of being
    // added directly.
    return manual ? manual->addServer(host, port) : CommandHost::postManualServer(host, port);
}

bool ManualListEdits::removeServer(const wxString& host, int port) {
    auto* manual = lookupService<ManualLookupService>(manager.get());
    // With no service there is nothing to remove, so the removal is reported as done.
    return manual ? manual->removeManualServer(host, port) : true;
}

bool ManualListEdits::addRendezvousAddress(const wxString& address) {
    auto* rendezvous = lookupService<NexlumeLookupService>(manager.get());
    return rendezvous ? rendezvous->addAddress(address) : CommandHost::postRendezvousAddress(address);
}

bool ManualListEdits::removeRendezvousAddress(const wxString& address) {
    auto* rendezvous = lookupService<NexlumeLookupService>(manager.get());
    return rendezvous ? rendezvous->removeAddress(address) : true;
}
