// LookupServiceSet: the discovery services of the running client, made in one place: DNS-SD for plain and
// TLS servers, the manual list, the plain and TLS reverse listeners, and the rendezvous service last. Each
// hands the servers it finds to the connection manager over the bus (EVT_LOOKUP_STATE_CHANGE); the manager
// takes the services over and ends them in its shut-down.
//
// Main thread (the services bind bus events when made; some start at once, as their settings say).
#pragma once

#include <memory>
#include <vector>

#include "discovery/NexlumeLookupService.h"

class Application;
class LookupService;

namespace LookupServiceSet {
// Every service in the order above. `app` (not owned) is the client's settings and must outlive them;
// `isConnected` tells the rendezvous service whether a server with that id is connected already (any thread).
std::vector<std::unique_ptr<LookupService>> create(Application* app, NexlumeLookupService::ConnectedQuery isConnected);
}  // namespace LookupServiceSet
