#include "app/LookupServiceSet.h"

#include "core/ConnectionManager.h"
#include "discovery/LookupService.h"
#include "discovery/ManualLookupService.h"
#include "discovery/OSXLookupService.h"
#include "discovery/ReverseLookupService.h"
#include "discovery/SSLReverseLookupService.h"

LookupServiceSet::LookupServiceSet(Application* app, ConnectionManager* manager)
    : router_([manager] { return manager->getLookupServices(); }) {
    manager->adoptLookupServices(
        create(app, [manager](const unsigned char* id) { return manager->containsNexlume(id); }));
}

std::vector<std::unique_ptr<LookupService>> LookupServiceSet::create(Application* app,
                                                                     NexlumeLookupService::ConnectedQuery isConnected) {
    std::vector<std::unique_ptr<LookupService>> services;
    services.push_back(std::make_unique<OSXLookupService>(app, "Bonjour", "Bonjour", "_qvusb._tcp"));
    services.push_back(std::make_unique<OSXLookupService>(app, "Bonjour SSL", "Bonjour SSL", "_ssl_qvusb._tcp"));
    services.push_back(std::make_unique<ManualLookupService>(app));
    services.push_back(std::make_unique<ReverseLookupService>(app));
    services.push_back(std::make_unique<SSLReverseLookupService>(app));
    services.push_back(std::make_unique<NexlumeLookupService>(app, std::move(isConnected)));
    return services;
}
