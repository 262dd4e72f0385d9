#include "core/ConnectionManager.h"

#include <chrono>

#include "foundation/Application.h"
#include "discovery/LookupService.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/HostPortPayload.h"
#include "foundation/LookupStateChangePayload.h"
#include "foundation/LookupStateControlEvent.h"
#include "link/Connection.h"
#include "link/ConnectionSender.h"
#include "link/RequestRouter.h"
#include "link/Transport.h"
#include "link/TransportHandOver.h"

ConnectionManager::ConnectionManager(Application* application, DriverSinkSlot* driverSlot)
    : driverSlot(driverSlot), application(application) {
    const wxString caFile = application->configReadString("/General/SSLCAFile", wxString());
    if (!caFile.empty()) wxLogMessage("Using SSL CA File %s", caFile);
    bindEvents();
    autoRefreshThread = std::thread(&ConnectionManager::autoRefreshLookups, this);
}

ConnectionManager::~ConnectionManager() {
    if (shutdownThread.joinable()) shutdownThread.join();
    shutdownAutoRefreshLookupsThread();
    unbindEvents();
    // Only when deleted without the shut-down sequence: end what is still there.
    for (auto& service : lookupServices) service->stop();
    shutdownAllLookupServices();
    removeAllLookupServices();
    // After a shut-down, connections still here did not close within the limit: they are left alone
    // (deleting one would wait for its threads) and end with the process.
    if (shuttingDown) return;
    std::map<uint16_t, Connection*> left;
    {
        wxMutexLocker lock(mutex);
        left.swap(connections);
        for (auto& entry : left) entry.second->endTransmit();
        for (auto& entry : left) waitForSendersLocked(entry.second);
    }
    for (auto& entry : left) delete entry.second;
}

void ConnectionManager::bindEvents() {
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
    requestRouter_ = std::make_unique<RequestRouter>([this] { return requestHandlers(); });
    eventsBound = true;
}

void ConnectionManager::unbindEvents() {
    if (!eventsBound) return;
    requestRouter_.reset();
    subscriptions_.clear();
    eventsBound = false;
}

void ConnectionManager::adoptLookupServices(std::vector<std::unique_ptr<LookupService>> services) {
    for (auto& service : services) lookupServices.push_back(std::move(service));
}

std::vector<LookupService*> ConnectionManager::getLookupServices() const {
    std::vector<LookupService*> services;
    for (const auto& service : lookupServices) services.push_back(service.get());
    return services;
}

bool ConnectionManager::containsNexlume(const unsigned char* id) {
    wxMutexLocker lock(mutex);
    for (auto& entry : connections)
        if (entry.second->hasNexlumeId(id)) return true;
    return false;
}

void ConnectionManager::shutdownAllLookupServices() {
    for (auto& service : lookupServices) service->shutdown();
}

void ConnectionManager::removeAllLookupServices() { lookupServices.clear(); }

void ConnectionManager::stopAllLookupServices() {
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("", LookupStateControlEvent::STOP));
}

void ConnectionManager::closeAllConnections() {
    mainThread_.post([this] { startClosingEveryConnection(); });
}

// Main thread: every connection there is now starts its close.
void ConnectionManager::startClosingEveryConnection() {
    wxMutexLocker lock(mutex);
    for (auto& entry : connections) entry.second->startClose();
}

void ConnectionManager::closeHubByHostPort(const wxString& host, int port) {
    wxMutexLocker lock(mutex);
    for (auto& entry : connections) {
        if (entry.second->isSameHostPort(host, port)) {
            entry.second->requestClose();
            return;
        }
    }
}

uint16_t ConnectionManager::nextFreeConnectionId(uint16_t start, const std::map<uint16_t, Connection*>& inUse) {
    uint16_t id = (start < kFirstConnectionId || start > kLastConnectionId) ? kFirstConnectionId : start;
    for (uint32_t tried = 0; tried < kLastConnectionId; ++tried) {
        if (!inUse.count(id)) return id;
        id = (id >= kLastConnectionId) ? kFirstConnectionId : static_cast<uint16_t>(id + 1);
    }
    return 0;
}

void ConnectionManager::discardTransport(std::unique_ptr<Transport> transport) {
    transport->freeBuffers();  // closes the socket and frees TLS state now
}

void ConnectionManager::handleLookupStateChange(wxThreadEvent& event) {
    auto found = Bus::payloadOf<EVT_LOOKUP_STATE_CHANGE>(event);
    if (!found) return;
    std::unique_ptr<Transport> transport = found->transport ? found->transport->take() : nullptr;
    if (!transport) return;
    if (asleep || shuttingDown) {
        discardTransport(std::move(transport));
        return;
    }
    bool duplicate = false;
    uint16_t id = 0;
    {
        wxMutexLocker lock(mutex);
        // Like with like: a label that is an address is compared with addresses only, never with the serial
        // another server reports (which it chooses freely).
        for (auto& entry : connections) {
            if ((found->labelIsSerial && entry.second->isSameServerSerial(found->serverSerial)) ||
                entry.second->isSameHostPort(transport->getHost(), transport->getPort())) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) id = nextFreeConnectionId(nextConnectionId, connections);
        if (!duplicate && id != 0) {
            wxLogMessage("Connection %u: server %s at %s:%d", static_cast<unsigned>(id), found->serverSerial,
                         transport->getHost(), transport->getPort());
            connections[id] = new Connection(transport.release(), application, found->serverSerial, id, driverSlot);
            nextConnectionId = id >= kLastConnectionId ? kFirstConnectionId : static_cast<uint16_t>(id + 1);
        }
    }
    if (duplicate) {
        discardTransport(std::move(transport));
    } else if (id == 0) {
        wxLogError("No free connection id: server %s:%d dropped", transport->getHost(), transport->getPort());
        discardTransport(std::move(transport));
    }
}

void ConnectionManager::handleManualLookupRemoveServerEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto removed = Bus::payloadOf<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(event))
        closeHubByHostPort(removed->host, removed->port);
}

void ConnectionManager::handleConnectionStateChangeEvent(wxThreadEvent& event) {
    event.Skip();
    auto changed = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    if (!changed || changed->state != Connection::CONNECTION_CLOSED) return;
    Connection* closed = nullptr;
    {
        wxMutexLocker lock(mutex);
        auto entry = connections.find(changed->connectionId);
        if (entry == connections.end()) return;
        closed = entry->second;
        connections.erase(entry);
        connectionRemoved.Broadcast();
        waitForSendersLocked(closed);  // short: a closed connection refuses or fails every send at once
    }
    delete closed;  // joins the connection's threads, its close thread included
}

void ConnectionManager::handleRefreshAllLookupServices(wxThreadEvent&) {
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("", LookupStateControlEvent::REFRESH));
}

void ConnectionManager::handleCloseAllConnectionsNow(wxThreadEvent&) { closeAllConnections(); }

void ConnectionManager::handleMacOSWillSleep(wxThreadEvent& event) {
    event.Skip();
    asleep = true;
}

void ConnectionManager::handleMacOSHasWoken(wxThreadEvent& event) {
    event.Skip();
    asleep = false;
}

void ConnectionManager::handleConnectionManagerShutdownRequestEvent(wxThreadEvent&) {
    if (shuttingDown) return;  // one shut-down only
    shuttingDown = true;
    shutdownThread = std::thread(&ConnectionManager::performShutdown, this);
}

void ConnectionManager::autoRefreshLookups() {
    long period = application->configReadLong("/General/AutoRefreshLookupPeriod", kDefaultRefreshPeriodSec);
    if (period <= 0) period = kDefaultRefreshPeriodSec;  // never refresh back to back
    std::unique_lock<std::mutex> lock(refreshWakeMutex);
    while (!stopAutoRefresh.load()) {
        if (refreshWake.wait_for(lock, std::chrono::seconds(period), [this] { return stopAutoRefresh.load(); }))
            break;
        Bus::postSignal<EVT_REFRESH_ALL_LOOKUP_SERVICES>();
    }
}

void ConnectionManager::shutdownAutoRefreshLookupsThread() {
    {
        std::lock_guard<std::mutex> lock(refreshWakeMutex);
        stopAutoRefresh.exchange(true);
    }
    refreshWake.notify_all();
    if (autoRefreshThread.joinable()) autoRefreshThread.join();
}

void ConnectionManager::performShutdown() {
    shutdownAutoRefreshLookupsThread();
    stopAllLookupServices();
    closeAllConnections();
    waitForAllConnectionsToClose();
    Bus::postSignal<EVT_CONNECTION_MANAGER_MAIN_THREAD_SHUTDOWN_ITEMS>();
}

// Sleeps until the last connection is removed (each removal wakes it), at most the shut-down limit.
void ConnectionManager::waitForAllConnectionsToClose() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitLimitMs);
    wxMutexLocker lock(mutex);
    while (!connections.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wxString ids;
            for (auto& entry : connections) ids += wxString::Format(ids.empty() ? "%u" : ", %u", entry.first);
            wxLogError("Shut-down goes on without waiting longer for connection(s) %s, which did not close "
                       "within %d s",
                       ids, kShutdownWaitLimitMs / 1000);
            return;
        }
        connectionRemoved.WaitTimeout(static_cast<unsigned long>(left.count()));
    }
}

void ConnectionManager::handleConnectionManagerMainThreadShutdownItems(wxThreadEvent&) {
    unbindEvents();
    shutdownAllLookupServices();
    removeAllLookupServices();
    Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN>();
}

Connection* ConnectionManager::findLocked(uint16_t connectionId) {
    auto entry = connections.find(connectionId);
    return entry == connections.end() ? nullptr : entry->second;
}

std::vector<ProtocolHandler*> ConnectionManager::requestHandlers() {
    std::vector<ProtocolHandler*> handlers;
    wxMutexLocker lock(mutex);
    for (auto& entry : connections)
        if (ProtocolHandler* handler = entry.second->requestHandler()) handlers.push_back(handler);
    return handlers;
}

int ConnectionManager::getConnectionCount() {
    wxMutexLocker lock(mutex);
    return static_cast<int>(connections.size());
}

wxString ConnectionManager::getIPAsString(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->getIPAsString() : wxString();
}

wxString ConnectionManager::getSecurePeerInfoString(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->getSecurePeerInfoString() : wxString();
}

// The lookup counts the sender in; the send (which may go out on this thread or wait for room) runs
// outside the lock, and a closed connection is deleted only once no sender is inside it.
template <class Send>
bool ConnectionManager::sendCounted(uint16_t connectionId, Send send) {
    Connection* connection;
    {
        wxMutexLocker lock(mutex);
        connection = findLocked(connectionId);
        if (!connection) return false;
        ++sendersInside[connection];
    }
    send(connection);
    wxMutexLocker lock(mutex);
    auto entry = sendersInside.find(connection);
    if (--entry->second == 0) {
        sendersInside.erase(entry);
        senderLeft.Broadcast();
    }
    return true;
}

bool ConnectionManager::findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) {
    return sendCounted(connectionId, [message](Connection* connection) { connection->txData(message); });
}

bool ConnectionManager::findConnectionAndTrySend(uint16_t connectionId, MSG_HEADER* message,
                                                 std::chrono::milliseconds roomWait, Connection::DataSend* result) {
    return sendCounted(connectionId, [&](Connection* connection) {
        *result = connection->trySendData(message, roomWait);
    });
}

void ConnectionManager::waitForSendersLocked(Connection* connection) {
    while (sendersInside.count(connection) != 0) senderLeft.Wait();
}

std::shared_ptr<ConnectionSender> ConnectionManager::senderFor(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->sender() : nullptr;
}

bool ConnectionManager::findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor,
                                                    uint8_t* revision) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    if (!connection) return false;
    connection->getServerVersion(major, minor, revision);
    return true;
}

// Every server gets the debug level: the manager passes the one request to each connection.
void ConnectionManager::handleSetServerDebugLevel(wxThreadEvent& event) {
    event.Skip();
    const auto request = Bus::payloadOf<EVT_SET_SERVER_DEBUG_LEVEL>(event);
    if (!request) return;
    wxMutexLocker lock(mutex);
    for (auto& entry : connections) entry.second->setServerDebugLevel(request->level, request->marker);
}
