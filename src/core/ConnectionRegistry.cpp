/*
 * Keeps the id-keyed map of live connections under one mutex and serves every lookup, close
 * request and wait from it. add checks whether the server is already connected, picks the next
 * free id after the last one given, and builds the connection with the shared services the
 * constructor received. remove takes a closed connection out, wakes waitUntilEmpty through the
 * condition and deletes the connection after the lock is released. The destructor either abandons
 * what is left, when leaveConnections was called, or ends each connection's transmission and then
 * deletes them all.
 */
#include "core/ConnectionRegistry.h"

#include <wx/log.h>

#include "foundation/HostPortText.h"
#include "foundation/LogLineText.h"
#include "link/ConnectionSender.h"
#include "link/Transport.h"

ConnectionRegistry::ConnectionRegistry(Application* application, DriverSinkSlot* driverSlot, DataPathLoop* dataLoop,
                                       TimerService* timers, SharedFrameBudget* frameBudget)
    : application_(application),
      driverSlot_(driverSlot),
      dataLoop_(dataLoop),
      timers_(timers),
      frameBudget_(frameBudget) {}

ConnectionRegistry::~ConnectionRegistry() {
    Connections left;
    {
        wxMutexLocker lock(mutex);
        // Swapping the map out under the lock leaves the registry empty for any later caller, and
        // the deletions at the end run with the mutex released, so joining each connection's
        // threads does not hold it.
        left.swap(connections);
        if (leave_) {  // they end with the process
            // release drops ownership without deleting, so no connection's threads are joined
            // here.
            for (auto& entry : left) entry.second.release();
            return;
        }
        // endTransmit is asked of every connection first, while all are still alive, before any
        // one of them is deleted.
        for (auto& entry : left) entry.second->endTransmit();
    }
    left.clear();  // each joins its threads
}

uint16_t ConnectionRegistry::nextFreeConnectionId(uint16_t start, const Connections& inUse) {
    // An out-of-range start (0 or 65535) begins the search at 1.
    uint16_t id = (start < kFirstConnectionId || start > kLastConnectionId) ? kFirstConnectionId : start;
    // 65534 tries visit each id from 1 to 65534 once, wrapping; for example, start 65534 with
    // 65534 and 1 in use returns 2, and with every id taken the loop ends and 0 is returned.
    for (uint32_t tried = 0; tried < kLastConnectionId; ++tried) {
        if (!inUse.count(id)) return id;
        id = (id >= kLastConnectionId) ? kFirstConnectionId : static_cast<uint16_t>(id + 1);
    }
    return 0;
}

// Like with like: a label that is an address is compared with addresses only, never with the serial
// another server reports (which it chooses freely).
bool ConnectionRegistry::isConnectedLocked(const Transport& transport, const wxString& serial, bool labelIsSerial) {
    // A host and port match counts for every transport; the serial counts only when it is one the
    // server reported.
    for (auto& entry : connections) {
        if ((labelIsSerial && entry.second->isSameServerSerial(serial)) ||
            entry.second->isSameHostPort(transport.getHost(), transport.getPort()))
            return true;
    }
    return false;
}

ConnectionRegistry::Admission ConnectionRegistry::add(std::unique_ptr<Transport>& transport, const wxString& serial,
                                                      bool labelIsSerial) {
    wxMutexLocker lock(mutex);
    // A duplicate returns before the move below, so the caller's transport stays with the caller.
    if (isConnectedLocked(*transport, serial, labelIsSerial)) return Admission::AlreadyConnected;
    // Starting at nextConnectionId rather than 1 keeps a just-freed id from being handed out again
    // at once: with 1 and 2 given and 1 closed, the next add gets 3.
    const uint16_t id = nextFreeConnectionId(nextConnectionId, connections);
    // Only when all 65534 ids are in use; the transport again stays with the caller.
    if (id == 0) return Admission::NoFreeId;
    // A reverse peer that has not logged in yet: its lines count with the listener's refusals.
    transport->logLinkLine(wxString::Format("Connection %u: server %s at %s", static_cast<unsigned>(id),
                                            LogLineText::name(serial),
                                            HostPortText::joinHostPort(LogLineText::name(transport->getHost()),
                                                                       transport->getPort())));
    // The transport moves into the connection only here, after both refusals, which is what leaves
    // it with the caller on AlreadyConnected and NoFreeId.
    connections[id] =
        std::make_unique<Connection>(std::move(transport), application_, serial, id,
                                     Connection::Shared{driverSlot_, dataLoop_, frameBudget_, timers_, nullptr});
    // Advances past the id just given, wrapping from 65534 back to 1.
    nextConnectionId = id >= kLastConnectionId ? kFirstConnectionId : static_cast<uint16_t>(id + 1);
    return Admission::Added;
}

void ConnectionRegistry::remove(uint16_t connectionId) {
    std::unique_ptr<Connection> closed;
    {
        wxMutexLocker lock(mutex);
        auto entry = connections.find(connectionId);
        // An unknown or already removed id does nothing, so a repeated close report for the same
        // id changes nothing.
        if (entry == connections.end()) return;
        closed = std::move(entry->second);
        connections.erase(entry);
        // Wakes waitUntilEmpty, which rechecks whether the map is now empty.
        connectionRemoved.Broadcast();
    }
    // Runs after the lock is released, so other callers are not held while the threads are joined.
    closed.reset();  // joins the connection's threads, its close thread included
}

void ConnectionRegistry::startClosingAll() {
    wxMutexLocker lock(mutex);
    // Only starts each close; the connections stay in the map until their close reports arrive and
    // remove deletes them.
    for (auto& entry : connections) entry.second->startClose();
}

void ConnectionRegistry::requestCloseOfHostPort(const wxString& host, int port) {
    wxMutexLocker lock(mutex);
    for (auto& entry : connections) {
        // Stops at the first match, so a second connection to the same host and port is not asked.
        if (entry.second->isSameHostPort(host, port)) {
            entry.second->requestClose();
            return;
        }
    }
}

// Sleeps until the last connection is removed (each removal wakes it), at most `limit`.
bool ConnectionRegistry::waitUntilEmpty(std::chrono::milliseconds limit, wxString* left) {
    // The deadline is fixed before taking the lock, so time spent waiting for the mutex counts
    // against `limit`.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    wxMutexLocker lock(mutex);
    while (!connections.empty()) {
        // The remaining time is recomputed on each pass, since a wake-up can come from the removal
        // of a connection that was not the last, or spuriously.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A remainder under one millisecond truncates to 0 and ends the wait as timed out.
        if (rest.count() <= 0) {
            left->clear();
            // Lists the ids still present in map order, for example "3, 7".
            for (auto& entry : connections) *left += wxString::Format(left->empty() ? "%u" : ", %u", entry.first);
            return false;
        }
        // WaitTimeout releases the mutex while it sleeps, which is what lets remove take it and
        // broadcast.
        connectionRemoved.WaitTimeout(static_cast<unsigned long>(rest.count()));
    }
    return true;
}

// The caller must hold `mutex`; the pointer is valid only while it is held.
Connection* ConnectionRegistry::findLocked(uint16_t connectionId) {
    auto entry = connections.find(connectionId);
    return entry == connections.end() ? nullptr : entry->second.get();
}

std::vector<ProtocolHandler*> ConnectionRegistry::requestHandlers() {
    std::vector<ProtocolHandler*> handlers;
    wxMutexLocker lock(mutex);
    for (auto& entry : connections)
        if (ProtocolHandler* handler = entry.second->requestHandler()) handlers.push_back(handler);
    return handlers;
}

int ConnectionRegistry::count() {
    wxMutexLocker lock(mutex);
    return static_cast<int>(connections.size());
}

wxString ConnectionRegistry::ipAsString(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->getIPAsString() : wxString();
}

wxString ConnectionRegistry::securePeerInfo(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->getSecurePeerInfoString() : wxString();
}

bool ConnectionRegistry::containsNexlume(const unsigned char* id) {
    wxMutexLocker lock(mutex);
    for (auto& entry : connections)
        if (entry.second->hasNexlumeId(id)) return true;
    return false;
}

std::shared_ptr<ConnectionSender> ConnectionRegistry::senderFor(uint16_t connectionId) {
    wxMutexLocker lock(mutex);
    Connection* connection = findLocked(connectionId);
    return connection ? connection->sender() : nullptr;
}

void ConnectionRegistry::setServerDebugLevel(uint8_t level, const wxString& marker) {
    wxMutexLocker lock(mutex);
    // Every connection gets the same level and marker.
    for (auto& entry : connections) entry.second->setServerDebugLevel(level, marker);
}

