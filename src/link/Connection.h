// Connection: the client's link to one USB server.
//
// Owns its Transport, brings the link up (on a connect thread when the transport must connect first),
// logs in, reads the link (on the data-path loop, or a receive thread of its own) and passes what it reads
// on to its ProtocolHandler, and closes. Its parts do the rest: LinkTransmitter sends (the transmit queue,
// its thread, the loop's round batch), LinkKeepAlive pings the server and closes a silent one (a timer of the
// program's timer service, as is the close after a failed connect). Every state change is published as
// EVT_CONNECTION_STATE_CHANGE (ConnectionEvent). The routes USB data takes through the connection's transmit
// queue, and what keeps their order, are in src/driver/DATA-PATH.md.
//
// Ownership: created and deleted on the main thread (by the connection registry, or a test); it holds every
// part by value or unique_ptr: the transport, the protocol handler (published once, PublishedOnce), its
// timers (LinkTimer handles, cancelled when they go), its parts and all of its threads (connect, receive,
// close; transmit through its part). The close is LinkClose's fixed order over those parts; deleting a
// connection that was not closed runs it first.
// Threading: tx() and requestClose() from any thread; the close starts on the main thread, where the
// server's configuration records are taken in too (each a call handed to this connection, not a bus event);
// the protocol handler is created on the receive thread when the login is answered (before the next
// message is read); the rest as noted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/string.h>

#include "link/DataPathLoop.h"
#include "foundation/MainThreadQueue.h"
#include "foundation/PublishedOnce.h"
#include "link/LinkClose.h"
#include "link/LinkFlags.h"
#include "link/LinkKeepAlive.h"
#include "link/LinkTimer.h"
#include "link/LinkTransmitter.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/SharedFrameBudget.h"
#include "foundation/StateBits.h"
#include "foundation/TimerService.h"

class Application;
class ConnectionSender;
class DriverSinkSlot;
class ProtocolHandler;
class ServerConfigChangedEvent;
class ServerLoginAck;
class Transport;

class Connection : public LinkFlags, private DataPathLoop::Client, private LinkKeepAlive::Link, private LinkClose::Parts {
public:
    enum State : int32_t {
        CONNECTION_INITIAL = ConnectionStateBits::initial,
        CONNECTION_CONNECTED = ConnectionStateBits::connected,
        CONNECTION_LOGGED_IN = ConnectionStateBits::loggedIn,  // a flag ORed onto CONNECTION_CONNECTED
        CONNECTION_CONNECTING = ConnectionStateBits::connecting,
        CONNECTION_CLOSED = ConnectionStateBits::closed,
    };
    // USB data waiting to be sent beyond this makes its sender wait (the driver is slowed, not dropped).
    static constexpr size_t txQueueByteLimit = LinkTransmitter::queueByteLimit;

    // What a connection uses and shares with other links; none of it owned, each outlives the connection.
    struct Shared {
        DriverSinkSlot* driverSlot = nullptr;  // the driver bridge, handed to the protocol handler
        // The loop that reads the link when it is a plain one; without it, or for a secure link, the
        // connection reads on a receive thread of its own.
        DataPathLoop* dataLoop = nullptr;
        // The memory budget its partly received frames share with other links (the program's, made by its top
        // level beside the large-block pool); without it, its transport keeps a budget of its own.
        SharedFrameBudget* frameBudget = nullptr;
        // The program's timer service (started), whose entries its keep-alive and its timers are; without it,
        // the connection runs a timer service of its own.
        TimerService* timers = nullptr;
        const LinkKeepAlive::Timing* keepAliveTiming = nullptr;  // instead of the configured timing
    };

    // Takes `transport` and starts the connection. Main thread.
    Connection(std::unique_ptr<Transport> transport, Application* application, const wxString& serial,
               uint16_t connectionId, const Shared& shared);
    ~Connection() override;

    // Queues `message` for sending; ownership passes in every case. Never waits: control messages keep
    // their place in the order, pings go before queued USB data. Returns false when the message was
    // dropped because the transmit side has ended. A null message (a builder out of memory) is queued as a
    // stop: the sending ends there. Any thread.
    bool tx(MessagePtr message) override;
    using DataSend = LinkTransmitter::DataSend;
    // USB data from a thread that must never wait for the server (the driver bridge's): see
    // LinkTransmitter::trySendData (`message` is moved from only when taken). Any thread but the main one.
    DataSend trySendData(MessagePtr&& message, std::chrono::milliseconds roomWait);
    // Ends the transmit side: later messages are refused, every thread waiting for room goes on. Any thread.
    void endTransmit() override;
    // What the messages waiting to be sent count (LinkTransmitter::queuedBytes). Any thread.
    size_t txQueuedBytes() const { return transmitter.queuedBytes(); }
    // This connection's sender for USB data (trySendData without a lookup); it knows the server version
    // once the login is answered and refuses every message once the connection is being deleted. Any thread.
    std::shared_ptr<ConnectionSender> sender() const { return sender_; }
    // Queues the server's debug-level request (the connection manager passes EVT_SET_SERVER_DEBUG_LEVEL to every
    // connection).
    void setServerDebugLevel(uint8_t level, const wxString& marker);

    wxString getHost() const;
    int getPort() const;
    wxString getIPAsString() const;
    wxString getSecurePeerInfoString() const;
    bool isSameServerSerial(const wxString& serial) const;
    // True when the server reports this 16-byte rendezvous id with its rendezvous feature available and on.
    bool hasNexlumeId(const unsigned char* id) const;
    bool isSameHostPort(const wxString& host, int port) const;
    bool isSameHostnamePort(const wxString& name, int port) const;
    void copyUUID(unsigned char* out) const;

    wxString getServerName() const override;
    wxString getServerSerial() const;
    wxString getInterfaceName() const;
    // The server version of the login answer (0.0.0 before).
    void getServerVersion(uint8_t* major, uint8_t* minor, uint8_t* revision) const;
    bool isUasSupported() const { return uasSupported.load(); }
    ProtocolHandler* getProtocolHandler() const { return protocolHandler.get(); }
    // The protocol handler while the connection takes client requests: from login until its close is
    // requested; nullptr otherwise. Main thread: the handler is deleted only after the close request, which
    // the main thread makes, so the pointer stays valid until the caller returns to the event loop.
    ProtocolHandler* requestHandler() const { return closeStarted.load() ? nullptr : protocolHandler.get(); }

    // Publishes the current state as EVT_CONNECTION_STATE_CHANGE.
    void signal_state_changeEmit();

    // Asks for this connection's close, from any thread: the close starts on the main thread (startClose),
    // in turn with the bus events posted before. Nothing happens when the connection is deleted first.
    void requestClose() override;
    // Starts the close now; from here on the protocol handler takes no more requests (requestHandler()).
    // Only the first call does anything. Main thread.
    void startClose();
    // The server's new configuration record, from the protocol handler's thread: the connection takes its
    // name and rendezvous fields on the main thread and publishes its state.
    void takeServerConfig(const ServerConfigChangedEvent& change);
    // A ping or ping answer that the protocol handler decoded: handled as those read off the link. Ownership
    // passes. Any thread.
    void takeKeepAlive(MessagePtr message);
    // The protocol handler has room again after it refused the data-path loop an item: the loop reads this
    // link on. The handler's receive thread.
    void handlerHasRoom();
    // How the link's frame stands with the frame budget (its keep-alive reads it). Any thread.
    SharedFrameBudget::Account::Wait frameWait() const override;
    // True once the server has closed or reset the link, or the sending has ended (its keep-alive reads it
    // while the link's frame waits). Any thread.
    bool peerGone() const override;

    // What a server may send before its login answer is taken: the answer is under 1 KB (757 bytes with
    // every field) and a server may ping meanwhile; a peer that never logs in gets no more than this.
    static constexpr uint32_t loginFrameLimit = 16 * 1024;
    static constexpr uint64_t loginAllowance = 64 * 1024;

    // Message builders of the connection (empty only when memory is short).
    MessagePtr generateServerLoginMsg();
    static MessagePtr generateServerPingMsg();
    static MessagePtr generateSetDebugLevelMsg(uint8_t level, const wxString& marker);

private:
    void init();
    void connectThreadRoutine();
    void startConnection();
    void closeOnConnectError(const wxString& errorText);
    void rxThreadRoutine();
    // The receive side's start (a thread, or the loop) and its end after the link ended by itself.
    void startReceiving();
    void receiveEnded();
    void onReadable() override;
    void onWritable() override {}
    // One item of the link's reader, on the reading thread. `mayWait`: a receive thread of the link's own,
    // which waits while the protocol handler has no room. The loop never waits: false then, and an item the
    // handler cannot take yet is kept (parked) while the loop stops reading the link; true when taken.
    bool takeReceived(ReceivedItem item, bool mayWait);
    // The keep-alive reads the link's flags (LinkKeepAlive::Link).
    const LinkFlags& flags() const override { return *this; }
    // Admits the message of `header` to this link: an answer asked for takes the request it answers
    // (OwedAnswers), and the most data bytes it may carry here comes back (MessageSizeLimits). The reading
    // thread calls it once a header.
    uint32_t admitMessage(const MSG_HEADER& header);
    // The frame budget may have room again for this link's frame: the loop reads it on.
    void frameRoomCame();
    // While the link's frame waits for memory: the frames that hold it are judged now and again when the next
    // one would fall behind (a timer), so an overdue one is closed in time. Any thread.
    void reviewFrames();
    // This link's frame held memory others wait for and fell behind: it is closed (one line).
    void frameOverdue();
    void processServerLoginAckMsg(MessagePtr message);
    void takeLoginAckFields(const ServerLoginAck& ack);
    void createProtocolHandler();
    void refuseLogin(const wxString& logText);
    // The close: LinkClose's steps, then the closed state published. The close thread, or the destructor.
    void closeConnection();
    void stopReading() override;
    void stopTimers() override;
    void shutTransport() override;
    void joinThreads() override;
    void leaveLoop() override;
    void stopHandler() override;
    void freeBuffers() override;

    void applyServerConfig(const ServerConfigChangedEvent& change);

    // Identity fields: written by the receive thread (login answer) and the main thread (configuration
    // change), read by publishing; guarded by infoMutex.
    mutable std::mutex infoMutex;
    wxString serverName;
    wxString serverSerial;
    wxString hostname;
    wxString interfaceName;
    uint8_t serverMajor = 0, serverMinor = 0, serverRevision = 0;
    bool nexlumeAvailable = false, nexlumeEnabled = false;
    unsigned char nexlumeId[16] = {};
    unsigned char nexlumePin[4] = {};
    int8_t nexlumeAuthorized = 0;
    bool remoteAdmin = false;
    unsigned char uuid[16] = {};
    int64_t connectedTime = 0;  // epoch seconds when the link came up
    std::atomic<bool> uasSupported{false};

    std::atomic<int32_t> state{CONNECTION_INITIAL};
    std::atomic<bool> closeStarted{false};

    std::mutex loginMutex;

    std::thread connectThread, rxThread, closeThread;
    // Made on the reading thread when the login is answered; withdrawn and deleted by the close.
    PublishedOnce<ProtocolHandler> protocolHandler;
    const std::shared_ptr<ConnectionSender> sender_;  // detached before the connection goes away
    DriverSinkSlot* driverSlot;   // not owned
    DataPathLoop* dataLoop;       // not owned; may be null
    // The socket the loop reads for this connection; -1: a receive thread reads. Set on the connect thread
    // while the loop may already hand this connection USB data (read in trySendData).
    std::atomic<int> loopSocket{-1};
    ReceivedItem parked;                  // loop thread: read, not yet taken by the protocol handler (no room)
    Application* application;     // not owned
    std::unique_ptr<Transport> transport;  // dropped first by the destructor
    LinkTransmitter transmitter;  // the sending side: the transmit queue, its thread, the loop's round batch
    std::unique_ptr<TimerService> ownTimers;  // only when no timer service was given
    TimerService& timers;         // not owned (unless ownTimers): the keep-alive's timer and the ones below
    LinkKeepAlive keepAlive;      // pings, the server's silence, latency samples
    MainThreadQueue mainThread_;  // this connection's calls to the main thread: close, configuration records
    std::atomic<bool> retryPending{false};  // the loop's next read after ENOBUFS waits for retryTimer
    // The link's timers, stopped first by the close and never armed after; declared after what they use.
    LinkTimer timedClose{timers};   // the close after a failed connect (armed on the connect thread)
    LinkTimer retryTimer{timers};   // the loop's next read after ENOBUFS (armed on the loop thread)
    LinkTimer reviewTimer{timers};  // the next review of the frames while this link waits
};
