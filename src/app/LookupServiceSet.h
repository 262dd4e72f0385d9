// LookupServiceSet: the discovery services of the running client, made in one place: DNS-SD for plain and
// TLS servers, the manual list, the plain and TLS reverse listeners, and the rendezvous service last. Each
// hands the servers it finds to the connection manager over the bus (EVT_LOOKUP_STATE_CHANGE); the manager
// owns the services and ends them in its shut-down.
//
// The set is where start, stop and refresh requests (EVT_LOOKUP_STATE_CONTROL) reach the services: its
// LookupControlRouter calls the service a request names, among those the manager still holds.
//
// Ownership: owned by the client core next to the connection manager, and deleted before it. `app` and
// `manager` are not owned. Main thread only (the services bind bus events when made; some start at once,
// as their settings say).
#pragma once

#include <memory>
#include <vector>

#include "discovery/LookupControlRouter.h"
#include "discovery/NexlumeLookupService.h"

class Application;
class ConnectionManager;
class LookupService;

class LookupServiceSet {
public:
    // Makes every service in the order above and hands them to `manager`; `app` is the client's settings and
    // must outlive them.
    LookupServiceSet(Application* app, ConnectionManager* manager);

private:
    // Every service in the order above, not yet handed to anyone. `isConnected` tells the rendezvous service
    // whether a server with that id is connected already (any thread).
    static std::vector<std::unique_ptr<LookupService>> create(Application* app,
                                                              NexlumeLookupService::ConnectedQuery isConnected);

    LookupControlRouter router_;
};
