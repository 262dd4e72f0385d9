// ConnectionRegistry: the client's server connections by id, and the calls addressed to one of them.
//
// It gives each new connection a fresh id from 1 to 65534 (65535 marks hub-level driver messages), refuses
// a server that is already connected (same serial, or same host and port ignoring case), deletes a
// connection once it has closed, and looks a connection up for the senders, the queries and the close
// requests.
//
// Ownership: owns its connections; each is deleted when it is removed, or by the destructor (unless the
// registry was told to leave them).
// Threading: add, remove, startClosingAll, setServerDebugLevel and requestHandlers on the main thread; the
// rest from any thread. Each call holds `mutex` while it looks a connection up. USB data goes through the
// connection's own sender (senderFor), which outlives the connection and refuses once it is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <wx/string.h>
#include <wx/thread.h>

#include "link/Connection.h"
#include "link/Message.h"

class Application;
class ConnectionSender;
class DataPathLoop;
class DriverSinkSlot;
class ProtocolHandler;
class Transport;

class ConnectionRegistry {
public:
    static constexpr uint16_t kFirstConnectionId = 1;
    static constexpr uint16_t kLastConnectionId = 0xFFFE;  // 0xFFFF marks hub-level driver messages
    using Connections = std::map<uint16_t, std::unique_ptr<Connection>>;  // by id

    // `application` (settings), `driverSlot` (the driver bridge), `dataLoop` (reads the plain links; may be
    // null), `timers` (the program's timer service, started; may be null) and `frameBudget` (the memory
    // budget of the links' partly received frames; may be null) are not owned and outlive the connections;
    // each connection gets them (without them, each runs its own: see Connection::Shared).
    ConnectionRegistry(Application* application, DriverSinkSlot* driverSlot, DataPathLoop* dataLoop = nullptr,
                       TimerService* timers = nullptr, SharedFrameBudget* frameBudget = nullptr);
    // Ends and deletes the connections still here, unless leaveConnections() was called.
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    enum class Admission { Added, AlreadyConnected, NoFreeId };
    // Makes a connection of `transport` to the server found as `serial` (a serial the server reported when
    // `labelIsSerial`, else only a label). Added: the connection owns the transport now; otherwise the
    // caller still owns it. Main thread.
    Admission add(std::unique_ptr<Transport>& transport, const wxString& serial, bool labelIsSerial);
    // Takes the connection with that id out (it has closed) and deletes it. Main thread.
    void remove(uint16_t connectionId);

    // Starts the close of every connection there is now. Main thread.
    void startClosingAll();
    // Asks the first connection with that host (ignoring case) and port to close; none when none matches.
    void requestCloseOfHostPort(const wxString& host, int port);
    // Waits until the last connection is removed, at most `limit`; false, with the ids left in `left`, when
    // some did not close in time.
    bool waitUntilEmpty(std::chrono::milliseconds limit, wxString* left);
    // The connections still here are not ended by the destructor (deleting one would wait for its threads):
    // they end with the process.
    void leaveConnections() { leave_ = true; }

    int count();
    // The peer's numeric address / the server certificate's description; empty for an unknown id.
    wxString ipAsString(uint16_t connectionId);
    wxString securePeerInfo(uint16_t connectionId);
    // That connection's sender; null when no connection has that id.
    std::shared_ptr<ConnectionSender> senderFor(uint16_t connectionId);
    // True when a connection's server reports this 16-byte rendezvous id (feature available and on).
    bool containsNexlume(const unsigned char* id);
    // The protocol handlers of the connections that take client requests now. Main thread.
    std::vector<ProtocolHandler*> requestHandlers();
    // Passes the server debug level to every connection.
    void setServerDebugLevel(uint8_t level, const wxString& marker);

    // The first free id from `start` on (ids 1-65534, wrapping), given the ids in use; 0 when none is free.
    static uint16_t nextFreeConnectionId(uint16_t start, const Connections& inUse);

private:
    Connection* findLocked(uint16_t connectionId);
    bool isConnectedLocked(const Transport& transport, const wxString& serial, bool labelIsSerial);

    Application* application_;                        // not owned
    DriverSinkSlot* driverSlot_;                      // not owned
    DataPathLoop* dataLoop_;                          // not owned; reads the plain links (may be null)
    TimerService* timers_;                            // not owned; the links' keep-alives and timers (may be null)
    SharedFrameBudget* frameBudget_;                  // not owned; the links' frame memory (may be null)
    wxMutex mutex;                                    // guards connections and nextConnectionId
    wxCondition connectionRemoved{mutex};             // broadcast when a connection leaves `connections`
    Connections connections;
    uint16_t nextConnectionId = kFirstConnectionId;
    bool leave_ = false;
};
