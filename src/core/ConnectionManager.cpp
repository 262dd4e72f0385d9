/*
 * Ties connections and lookup services to the event bus. The constructor subscribes handlers and
 * starts a timer that posts a refresh of every lookup service. Lookup results hand over
 * transports, which registry_ admits or which are discarded, and close requests and debug levels
 * are passed on to registry_. Shut-down runs in steps: the request handler starts a thread, and
 * performShutdown cancels the refresh, posts the lookup stop and the connection closes to the main
 * thread, and waits a bounded time. It then posts an event whose main-thread handler unbinds, ends
 * the lookup services and announces EVT_CONNECTION_MANAGER_SHUTDOWN.
 */
#include "core/ConnectionManager.h"

#include "discovery/LookupControlRouter.h"
#include "discovery/LookupService.h"
#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/HostPortText.h"
#include "foundation/LogLineText.h"
#include "foundation/LookupStateChangePayload.h"
#include "foundation/LookupStateControlEvent.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/ThreadName.h"
#include "link/RequestRouter.h"
#include "link/Transport.h"
#include "link/TransportHandOver.h"

ConnectionManager::ConnectionManager(Application* application, TimerService& timers, DriverSinkSlot* driverSlot,
                                     DataPathLoop* dataLoop, SharedFrameBudget* frameBudget)
    : registry_(application, driverSlot, dataLoop, &timers, frameBudget) {
    // The CA file setting is only reported here, and only when set.
    const wxString caFile = application->configReadString("/General/SSLCAFile", wxString());
    if (!caFile.empty()) wxLogMessage("Using SSL CA File %s", caFile);
    bindEvents();
    // A period of 0 or less would refresh back to back: it means the default.
    const NumberSetting& setting = SettingDefaults::autoRefreshLookupPeriod;
    const long period = application->configReadLong(setting);
    // A stored period of 0 or -5 falls back to setting.defaultValue. The callback only posts a
    // signal, so the refresh itself runs in handleRefreshAllLookupServices.
    autoRefresh_ = timers.every(std::chrono::seconds(period > 0 ? period : setting.defaultValue), [] {
        Bus::postSignal<EVT_REFRESH_ALL_LOOKUP_SERVICES>();
        return true;
    });
}

ConnectionManager::~ConnectionManager() {
    // Joined first because performShutdown uses this object's members.
    if (shutdownThread.joinable()) shutdownThread.join();
    // Cancelled here for a manager deleted without a shut-down; performShutdown cancels it too.
    autoRefresh_.cancel();
    unbindEvents();
    // Only when deleted without the shut-down sequence: end what is still there.
    lookupServices_.stopAllNow();
    lookupServices_.shutdownAll();
    lookupServices_.clear();
    // After a shut-down, connections still here did not close within the limit: they are left alone.
    if (shuttingDown) registry_.leaveConnections();
}

void ConnectionManager::bindEvents() {
    // Prevents a second set of subscriptions and routers.
    if (eventsBound) return;
    subscriptions_.add<EVT_LOOKUP_STATE_CHANGE>(this, &ConnectionManager::handleLookupStateChange);
    subscriptions_.add<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(this, &ConnectionManager::handleManualLookupRemoveServerEvent);
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &ConnectionManager::handleConnectionStateChangeEvent);
    subscriptions_.add<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>(this,
                                                       &ConnectionManager::handleConnectionManagerShutdownRequestEvent);
    subscriptions_.add<EVT_REFRESH_ALL_LOOKUP_SERVICES>(this, &ConnectionManager::handleRefreshAllLookupServices);
    subscriptions_.add<EVT_CLOSE_ALL_CONNECTIONS_NOW>(this, &ConnectionManager::handleCloseAllConnectionsNow);
    subscriptions_.add<EVT_CONNECTION_MANAGER_MAIN_THREAD_SHUTDOWN_ITEMS>(
        this, &ConnectionManager::handleConnectionManagerMainThreadShutdownItems);
    subscriptions_.add<EVT_MACOS_WILL_SLEEP>(this, &ConnectionManager::handleMacOSWillSleep);
    subscriptions_.add<EVT_MACOS_HAS_WOKEN>(this, &ConnectionManager::handleMacOSHasWoken);
    subscriptions_.add<EVT_SET_SERVER_DEBUG_LEVEL>(this, &ConnectionManager::handleSetServerDebugLevel);
    // Each router gets a function rather than a list, so whatever it obtains reflects registry_
    // and lookupServices_ at the moment it calls it.
    requestRouter_ = std::make_unique<RequestRouter>([this] { return registry_.requestHandlers(); });
    lookupControl_ = std::make_unique<LookupControlRouter>([this] { return lookupServices_.services(); });
    eventsBound = true;
}

void ConnectionManager::unbindEvents() {
    if (!eventsBound) return;
    // The routers go with the subscriptions, so after unbinding, controlLookup and the posted stop
    // find lookupControl_ empty and do nothing.
    requestRouter_.reset();
    lookupControl_.reset();
    subscriptions_.clear();
    eventsBound = false;
}

// ---- lookup services -----------------------------------------------------------------------------------

void ConnectionManager::adoptLookupServices(std::vector<std::unique_ptr<LookupService>> services) {
    lookupServices_.adopt(std::move(services));
}

std::vector<LookupService*> ConnectionManager::getLookupServices() const { return lookupServices_.services(); }

void ConnectionManager::controlLookup(const wxString& name, LookupStateControlEvent::Operation operation) {
    // No effect once events are unbound.
    if (lookupControl_) lookupControl_->apply(name, operation);
}

// The stop runs on the main thread, before the closes that the shut-down hands there after it.
void ConnectionManager::stopAllLookupServices() {
    // Tested inside the posted call because it runs later, possibly after unbindEvents has reset
    // the router.
    mainThread_.post([this] {
        if (lookupControl_) lookupControl_->apply(wxString(), LookupStateControlEvent::STOP);
    });
}

void ConnectionManager::handleRefreshAllLookupServices(wxThreadEvent&) {
    // Reached only through its subscription, which exists only while lookupControl_ does, so no
    // test is needed here.
    lookupControl_->apply(wxString(), LookupStateControlEvent::REFRESH);
}

// ---- found servers, sleep and wake ---------------------------------------------------------------------

void ConnectionManager::discardTransport(std::unique_ptr<Transport> transport) {
    transport->freeBuffers();  // closes the socket and frees TLS state now
}

void ConnectionManager::handleLookupStateChange(wxThreadEvent& event) {
    auto found = Bus::payloadOf<EVT_LOOKUP_STATE_CHANGE>(event);
    if (!found) return;
    // take moves the transport out of the payload, so this handler alone decides its fate. An
    // event without one is ignored.
    std::unique_ptr<Transport> transport = found->transport ? found->transport->take() : nullptr;
    if (!transport) return;
    // While asleep or shutting down, no connection is added and the transport is freed at once.
    if (asleep || shuttingDown) return discardTransport(std::move(transport));
    // Only Added returns without a discard; NoFreeId and AlreadyConnected fall through to the free
    // below.
    switch (registry_.add(transport, found->serverSerial, found->labelIsSerial)) {
        case ConnectionRegistry::Admission::Added:
            return;
        case ConnectionRegistry::Admission::NoFreeId:
            wxLogError("No free connection id: server %s:%d dropped", LogLineText::name(transport->getHost()),
                       transport->getPort());
            break;
        case ConnectionRegistry::Admission::AlreadyConnected:
            break;
    }
    discardTransport(std::move(transport));
}

void ConnectionManager::handleMacOSWillSleep(wxThreadEvent& event) {
    // Skip lets other sleep handlers run too. The flag only stops new transports from being
    // admitted.
    event.Skip();
    asleep = true;
}

void ConnectionManager::handleMacOSHasWoken(wxThreadEvent& event) {
    event.Skip();
    asleep = false;
}

// ---- connections ---------------------------------------------------------------------------------------

void ConnectionManager::handleManualLookupRemoveServerEvent(wxThreadEvent& event) {
    event.Skip();
    // The manual list offers an IPv6 address in brackets, however the request wrote it.
    if (auto removed = Bus::payloadOf<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(event))
        closeHubByHostPort(HostPortText::bracketed(removed->host), removed->port);
}

void ConnectionManager::handleConnectionStateChangeEvent(wxThreadEvent& event) {
    event.Skip();
    auto changed = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    // Only the closed state is acted on, by removing that connection id from the registry.
    if (changed && changed->state == Connection::CONNECTION_CLOSED) registry_.remove(changed->connectionId);
}

void ConnectionManager::closeAllConnections() {
    // Posted to the main thread like the lookup stop, so when performShutdown calls both, the stop
    // runs first.
    mainThread_.post([this] { registry_.startClosingAll(); });
}

void ConnectionManager::closeHubByHostPort(const wxString& host, int port) {
    registry_.requestCloseOfHostPort(host, port);
}

void ConnectionManager::handleCloseAllConnectionsNow(wxThreadEvent&) { closeAllConnections(); }

// Every server gets the debug level: the manager passes the one request to each connection.
void ConnectionManager::handleSetServerDebugLevel(wxThreadEvent& event) {
    event.Skip();
    if (const auto request = Bus::payloadOf<EVT_SET_SERVER_DEBUG_LEVEL>(event))
        registry_.setServerDebugLevel(request->level, request->marker);
}

int ConnectionManager::getConnectionCount() { return registry_.count(); }

wxString ConnectionManager::getIPAsString(uint16_t connectionId) { return registry_.ipAsString(connectionId); }

wxString ConnectionManager::getSecurePeerInfoString(uint16_t connectionId) {
    return registry_.securePeerInfo(connectionId);
}

std::shared_ptr<ConnectionSender> ConnectionManager::senderFor(uint16_t connectionId) {
    return registry_.senderFor(connectionId);
}

bool ConnectionManager::containsNexlume(const unsigned char* id) { return registry_.containsNexlume(id); }

// ---- shut-down -----------------------------------------------------------------------------------------

void ConnectionManager::handleConnectionManagerShutdownRequestEvent(wxThreadEvent&) {
    // shuttingDown is set before the thread starts, so any later request returns here.
    if (shuttingDown) return;  // one shut-down only
    shuttingDown = true;
    shutdownThread = ThreadName::start(ThreadRole::ShutDown, &ConnectionManager::performShutdown, this);
}

void ConnectionManager::performShutdown() {
    autoRefresh_.cancel();
    stopAllLookupServices();
    closeAllConnections();
    wxString left;
    // On timeout, left names the connections still open. The message gives the limit in whole
    // seconds, the millisecond limit divided by 1000.
    if (!registry_.waitUntilEmpty(std::chrono::milliseconds(kShutdownWaitLimitMs), &left))
        wxLogError("Shut-down goes on without waiting longer for connection(s) %s, which did not close "
                   "within %d s",
                   left, kShutdownWaitLimitMs / 1000);
    // The remaining steps run on the main thread, in the handler of this event.
    Bus::postSignal<EVT_CONNECTION_MANAGER_MAIN_THREAD_SHUTDOWN_ITEMS>();
}

void ConnectionManager::handleConnectionManagerMainThreadShutdownItems(wxThreadEvent&) {
    // Unbinding first stops bus events and lookup commands from reaching this manager while its
    // services end.
    unbindEvents();
    lookupServices_.shutdownAll();
    lookupServices_.clear();
    // Announced only after the lookup services are shut down and cleared.
    Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN>();
}
