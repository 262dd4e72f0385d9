/*
 * Builds the client's discovery services in a fixed order and hands them all to the connection
 * manager, which from then on owns, runs and ends them.
 */
#include "app/LookupServiceSet.h"

#include <memory>
#include <vector>

#include "core/ConnectionManager.h"
#include "discovery/LookupService.h"
#include "discovery/ManualLookupService.h"
#include "discovery/NexlumeLookupService.h"
#include "discovery/OSXLookupService.h"
#include "discovery/ReverseLookupService.h"
#include "discovery/SSLReverseLookupService.h"

namespace LookupServiceSet {

void handTo(ConnectionManager* manager, Application* app, TimerService& timers) {
    // The rendezvous service asks the manager whether a server with that id is connected already (any thread).
    auto isConnected = [manager](const unsigned char* id) { return manager->containsNexlume(id); };
    std::vector<std::unique_ptr<LookupService>> services;
    // The plain and TLS DNS-SD services differ only in their names and service type.
    services.push_back(std::make_unique<OSXLookupService>(app, "Bonjour", "Bonjour", "_qvusb._tcp"));
    services.push_back(std::make_unique<OSXLookupService>(app, "Bonjour SSL", "Bonjour SSL", "_ssl_qvusb._tcp"));
    services.push_back(std::make_unique<ManualLookupService>(app, timers));
    services.push_back(std::make_unique<ReverseLookupService>(app));
    services.push_back(std::make_unique<SSLReverseLookupService>(app));
    // The callback holds the raw manager pointer; it stays valid because the manager owns the
    // service that calls it.
    services.push_back(std::make_unique<NexlumeLookupService>(app, timers, std::move(isConnected)));
    manager->adoptLookupServices(std::move(services));
}

}  // namespace LookupServiceSet
