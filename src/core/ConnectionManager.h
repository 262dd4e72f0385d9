// ConnectionManager: turns the servers that the discovery services find into connections, and runs the
// ordered shut-down of the server link.
//
// The program's top level makes the discovery services and hands them over (adoptLookupServices); each
// hands the servers it finds over on the bus (EVT_LOOKUP_STATE_CHANGE). The manager adds each found server
// to its ConnectionRegistry (which gives the ids and refuses servers already connected), except while the
// computer sleeps or the shut-down runs; it deletes a connection once it reports CONNECTION_CLOSED, asks the
// services to refresh every /General/AutoRefreshLookupPeriod seconds (default 30; a timer of the program's),
// drives its services through one LookupControlRouter (the requests that EVT_LOOKUP_STATE_CONTROL names, and
// its own refresh and stop, which are calls), routes the client's per-connection requests to the addressed
// connection's protocol handler (one RequestRouter) and passes a server debug level
// (EVT_SET_SERVER_DEBUG_LEVEL, which names no connection) to every connection. The shut-down:
// EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST -> stop services, close connections, wait for them (at most 30 s)
// -> EVT_CONNECTION_MANAGER_MAIN_THREAD_SHUTDOWN_ITEMS on the main thread -> shut down and delete the
// services -> EVT_CONNECTION_MANAGER_SHUTDOWN. The owner deletes the manager after
// EVT_CONNECTION_MANAGER_SHUTDOWN.
//
// Threading: constructor, destructor, adoptLookupServices and event handlers on the main thread. The
// queries and senderFor may be called from any thread (the registry locks). Threads: the shut-down thread
// (owned and joined); the refresh's timer posts from the timer thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "core/ConnectionRegistry.h"
#include "core/LookupServiceList.h"
#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"
#include "foundation/MainThreadQueue.h"
#include "foundation/TimerService.h"
#include "link/Connection.h"
#include "link/Message.h"

class Application;
class ConnectionSender;
class DataPathLoop;
class DriverSinkSlot;
class LookupControlRouter;
class LookupService;
class RequestRouter;
class Transport;

class ConnectionManager : public wxEvtHandler {
public:
    static constexpr int kShutdownWaitLimitMs = 30000;

    // `application` is the client's settings (not owned); `timers` the program's (not owned; it outlives the
    // manager); `driverSlot` (not owned) names the driver bridge, which may stay empty until the first device
    // is used. The connections share `timers` (their keep-alives and timers are entries of it), and
    // `dataLoop` and `frameBudget` (not owned, optional; see ConnectionRegistry).
    ConnectionManager(Application* application, TimerService& timers, DriverSinkSlot* driverSlot,
                      DataPathLoop* dataLoop = nullptr, SharedFrameBudget* frameBudget = nullptr);
    // Normally deleted after EVT_CONNECTION_MANAGER_SHUTDOWN. Deleted earlier, it ends its threads, services and
    // connections.
    ~ConnectionManager() override;

    // Takes the discovery services over (added after any given before): the manager stops, shuts down and
    // deletes them in its shut-down, or when deleted. Services that ask about connected servers may call
    // containsNexlume until then.
    void adoptLookupServices(std::vector<std::unique_ptr<LookupService>> services);

    int getConnectionCount();
    // The peer's numeric address / the server certificate's description; empty for an unknown id.
    wxString getIPAsString(uint16_t connectionId);
    wxString getSecurePeerInfoString(uint16_t connectionId);
    // That connection's sender, which the caller may keep and send through without asking here again;
    // null when no connection has that id.
    std::shared_ptr<ConnectionSender> senderFor(uint16_t connectionId);

    // True when a connection's server reports this 16-byte rendezvous id (feature available and on).
    bool containsNexlume(const unsigned char* id);

    // Asks every connection to close: on the main thread, each connection there is then starts its close.
    // Any thread.
    void closeAllConnections();
    // Asks the first connection with that host (ignoring case) and port to close (Connection::requestClose);
    // none when none matches. Any thread.
    void closeHubByHostPort(const wxString& host, int port);

    // The services in the order given (for queries; owned by the manager).
    std::vector<LookupService*> getLookupServices() const;
    // Starts, stops or refreshes the service of that name (every one for an empty name) through the manager's
    // lookup control router; nothing while the manager's events are not bound. Main thread.
    void controlLookup(const wxString& name, LookupStateControlEvent::Operation operation);

private:
    void bindEvents();
    void unbindEvents();
    void performShutdown();
    // Asks every service to stop, on the main thread. Any thread.
    void stopAllLookupServices();
    // Closes a transport that will not be used; its socket (and TLS state) is released at once.
    static void discardTransport(std::unique_ptr<Transport> transport);

    void handleLookupStateChange(wxThreadEvent& event);
    void handleManualLookupRemoveServerEvent(wxThreadEvent& event);
    void handleConnectionStateChangeEvent(wxThreadEvent& event);
    void handleConnectionManagerShutdownRequestEvent(wxThreadEvent& event);
    void handleRefreshAllLookupServices(wxThreadEvent& event);
    void handleCloseAllConnectionsNow(wxThreadEvent& event);
    void handleConnectionManagerMainThreadShutdownItems(wxThreadEvent& event);
    void handleMacOSWillSleep(wxThreadEvent& event);
    void handleMacOSHasWoken(wxThreadEvent& event);
    void handleSetServerDebugLevel(wxThreadEvent& event);

    ConnectionRegistry registry_;                     // the connections; destroyed after the services
    LookupServiceList lookupServices_;
    TimerService::Timer autoRefresh_;                 // posts EVT_REFRESH_ALL_LOOKUP_SERVICES once a period
    std::thread shutdownThread;
    bool asleep = false;                              // main thread only
    // main thread only: set by EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST
    bool shuttingDown = false;
    bool eventsBound = false;
    std::unique_ptr<RequestRouter> requestRouter_;    // the per-connection requests, while bound
    std::unique_ptr<LookupControlRouter> lookupControl_;  // the services' start, stop and refresh, while bound
    MainThreadQueue mainThread_;                      // the close of every connection, handed to the main thread
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
