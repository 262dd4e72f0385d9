// LookupServiceSet: the discovery services of the running client, made in one place: DNS-SD for plain and
// TLS servers, the manual list, the plain and TLS reverse listeners, and the rendezvous service last. Each
// hands the servers it finds to the connection manager over the bus (EVT_LOOKUP_STATE_CHANGE); the manager
// owns the services, starts, stops and refreshes them, and ends them in its shut-down.
//
// Main thread only (the services bind bus events when made; some start at once, as their settings say).
#pragma once

class Application;
class ConnectionManager;
class TimerService;

namespace LookupServiceSet {

// Makes every service in the order above and hands them to `manager`, which owns them from then on; `app` is
// the client's settings and `timers` the program's (the manual list's delayed start, the rendezvous passes
// and attempts); both must outlive them.
void handTo(ConnectionManager* manager, Application* app, TimerService& timers);

}  // namespace LookupServiceSet
