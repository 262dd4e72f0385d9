// ClientDriver: the platform-independent half of the bridge between the server connections and the
// kernel driver of the virtual USB host controller.
//
// It takes server messages for the driver (tx: sent at once on an idle traffic thread, else queued for the
// platform half's transmit side, which takes them in order), dispatches every driver message through a
// table by type (most go unchanged to the device's server, some are retyped for older servers, endpoint
// resets may be answered locally, hub answers end here; a server whose link has no room gets its messages
// through its own hold, see LinkHolds, so it never holds up the others), gives each device a one-byte local
// address, keeps the set of attached devices and detaches a closed connection's devices.
// Every route a USB message takes between the driver and the links, and what keeps their order and bounds
// them, is in DATA-PATH.md beside this file.
//
// Ownership: created and owned by the program's top level (DriverBridgeHolder); `application` and the server
// link are not owned. Every message passed in is owned by the bridge from then on.
// Threading: constructor, destructor and the event handlers on the main thread; tx from a traffic thread,
// queueTx from any thread (the main thread);
// handleDriverRxMsg and its handlers on the platform half's receive side (its receive thread, or the
// data-path loop's thread when the loop reads the driver); transmit on the platform half's transmit thread,
// or on a traffic thread that holds the transmit queue's turn. The transmit queue's lock is never held while
// a record is transmitted; the address table's lock is never held with another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <wx/event.h>
#include <wx/string.h>

#include "driver/DriverServerLink.h"
#include "foundation/HandOffQueue.h"
#include "driver/LinkHolds.h"
#include "driver/LocalAddressTable.h"
#include "driver/QualifiedMsg.h"
#include "link/DriverSink.h"
#include "link/Message.h"
#include "foundation/EventBus.h"

class Application;

class ClientDriver : public wxEvtHandler, public DriverSink {
public:
    // Bus events must exist (an application object) for the events to be bound; without one they are not.
    // `serverLink` (not owned) reaches the servers; null: messages for servers are dropped.
    ClientDriver(Application* application = nullptr, bool quiet = false, DriverServerLink* serverLink = nullptr);
    ~ClientDriver() override;

    // Installs the driver when needed and binds to it. False: the bridge is unusable and is deleted.
    virtual bool start(Application* application) { return false; }
    // Detaches every device and stops the bridge's threads (main thread).
    virtual void shutdown() {}
    // Stops the bridge's threads and closes its channel without detaching devices; afterwards every
    // message handed in is freed at once (main thread; idempotent).
    virtual void closeTxRxThreadsAndHub() {}
    // Unbinds the bridge's bus events (main thread); a bridge set aside takes no more requests.
    void unbindEvents();
    // True once the channel to the driver is gone for good (any thread); the bridge must be replaced.
    virtual bool channelLost() const { return false; }
    // How many devices are attached now (main thread; locks).
    virtual int getBindingsCount();
    // Takes a server message meant for the driver, from a traffic thread. Ownership of `message` passes to
    // the bridge in every case. When nothing is queued and the transmit side is idle and ready, the message
    // goes to the driver at once on the calling thread; else it is queued, and USB data waits for room while
    // txQueueByteLimit bytes are queued (the server's link is slowed; nothing is dropped). Bridge
    // bookkeeping never waits. The caller holds no lock of the bridge. Messages that come after the bridge
    // has stopped are freed.
    void tx(MessagePtr message, uint16_t connectionId) override;
    // As tx(), for a caller that must neither wait nor transmit itself (the main thread): the message is
    // always queued, without waiting for room.
    void queueTx(MessagePtr message, uint16_t connectionId);
    // Called on the main thread just before a stop-using request for the device is sent to its server.
    void handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) override {}
    virtual void handleSetDriverDebugLevel(wxThreadEvent& event) {}
    virtual void handleSendDriverCommand(wxThreadEvent& event) {}
    // The driver reported the USB address it gave a device (receive thread); the base drops the message.
    virtual void handleAddressAssigned(MessagePtr message, uint16_t connectionId);

    // The oldest queued record, waiting up to `timeout`; none when none came. (For a transmit side that
    // handles records outside the queue's turn: tests.)
    std::optional<QualifiedMsg> driverTxBlockingTake(std::chrono::milliseconds timeout);
    // Receive thread: dispatches one driver message (address already expanded). Takes ownership.
    void handleDriverRxMsg(MessagePtr message, uint16_t connectionId);

    uint8_t compressAddress(uint32_t address, uint16_t connectionId) { return addressTable.compress(address, connectionId); }
    uint16_t expandAddress(uint32_t* address) { return addressTable.expand(address); }
    // Frees the local addresses of a connection's devices; how many there were.
    unsigned removeConnectionIdAddresses(uint16_t connectionId) { return addressTable.removeConnection(connectionId); }

    // Messages the bridge builds (empty only when memory is short).
    static MessagePtr generateHubLoginMsg();
    static MessagePtr generateHubLogoutMsg();
    static MessagePtr generateSetDebugLevelMsg(char level, const wxString& marker);
    static MessagePtr generateDriverCommandMsg(const char* text);
    static MessagePtr generateDeviceDetachMsg(uint32_t serverAddress);

    // 255 until the driver's hub login answer arrived.
    uint8_t getDriverVersion();
    // How many messages wait for the transmit thread.
    size_t queuedCount();

    static constexpr uint8_t unknownDriverVersion = 255;
    static constexpr size_t txQueueByteLimit = 16 * 1024 * 1024;  // queued device traffic beyond this waits
    static constexpr size_t leastQueuedBytes = 1024;                // what a queued record counts at least

protected:
    using Handler = void (ClientDriver::*)(MessagePtr, uint16_t);

    using TxQueue = HandOffQueue<QualifiedMsg>;

    // The platform half's transmit job. transmitReady: records may be transmitted on a traffic thread now.
    // transmit: sends one record to the driver (or drops it), frees it; true when it was the hub logout,
    // the last record. Called by the holder of the queue's turn only.
    virtual bool transmitReady() const { return false; }
    virtual bool transmit(QualifiedMsg) { return false; }
    // The platform half's batching on an event loop, both called on the thread that hands `record` in.
    // joinRound: takes `record` when that thread holds the queue's turn for its round already; startRound:
    // takes the record the queue handed back to be processed here and keeps the turn until the round has
    // ended. False: not taken (`record` is moved from only when taken); the record goes on as without them.
    virtual bool joinRound(QualifiedMsg&&) { return false; }
    virtual bool startRound(QualifiedMsg&&) { return false; }
    // Transmits `record` with the turn held, then gives the turn back.
    void transmitTurn(QualifiedMsg record);
    // What tx() and queueTx() share; `trafficThread`: the caller may wait for room and transmit itself.
    void handTx(MessagePtr message, uint16_t connectionId, bool trafficThread);
    // The "u->d" trace line of a message taken for the driver, when message tracing is on.
    void traceToDriver(const MSG_HEADER* message);

    void bindEvents();
    void handleClientDriverShutdownRequestEvent(wxThreadEvent& event);
    void handleConnectionStateChange(wxThreadEvent& event);
    void handleComPortAddedEvent(wxThreadEvent& event);

    void handleHubLoginAck(MessagePtr message, uint16_t connectionId);
    void handleHubLogoutAck(MessagePtr message, uint16_t connectionId);
    void forwardToServer(MessagePtr message, uint16_t connectionId);
    // Hands `message` to its connection, or holds it there while that link has no room (linkHolds). True:
    // taken (moved from); false: no such connection, the caller keeps the message. Receive side. When the
    // receive side never waits (an event loop) and the link's hold is full, the message is kept as the
    // stalled one.
    bool sendToServer(MessagePtr&& message, uint16_t connectionId);
    // Offers the stalled message again: true when there is none left (taken, or its connection is gone and
    // it was freed); false while its hold is still full. Receive side.
    bool retryStalled();
    // Frees the stalled message (the receive side has ended).
    void releaseStalled();
    void handleResetEPAndAbortEP(MessagePtr message, uint16_t connectionId);
    void handleIso(MessagePtr message, uint16_t connectionId);
    void handleResetEPClearHalt(MessagePtr message, uint16_t connectionId);
    void handleResetPortWithSelect(MessagePtr message, uint16_t connectionId);
    void superHandleAddressAssigned(MessagePtr message, uint16_t connectionId);
    // Forwards after retyping `message` to `newType` when the server's version is at most `limit`
    // (ordered comparison), or at least `limit` when `atLeast`.
    void retypeAndForward(MessagePtr message, uint16_t connectionId, uint8_t newType, uint32_t limit, bool atLeast);

    // Queues detach messages for the attached devices of `connectionId` (every device when 0) and removes
    // them from attachedDevices. Takes attachedDevicesMutex.
    void detachDevices(uint16_t connectionId);

    Handler msgHandlers[255] = {};
    std::mutex hubLoginMutex;
    std::condition_variable hubLoginCondition;
    uint8_t driverVersion = unknownDriverVersion;  // guarded by hubLoginMutex
    std::atomic<bool> stopThreads{false};
    bool quiet;
    bool optimizeIso = false;
    std::mutex attachedDevicesMutex;
    std::unordered_map<uint64_t, uint16_t> attachedDevices;  // device key -> tag (0)
    LocalAddressTable addressTable;
    // Owns its records; each counts at least 1 KiB, so the servers' answers waiting are a few thousand at most.
    TxQueue txQueue{TxQueue::Limits{txQueueByteLimit, ~size_t(0), leastQueuedBytes}};
    Application* application;
    DriverServerLink* serverLink;
    // Driver messages for a link whose transmit queue is full wait here, so the receive thread serves the
    // other links meanwhile. Stopped (its senders joined) by the platform half once its receive thread has
    // ended, or at destruction.
    LinkHolds linkHolds{serverLink};
    // Set before the receive side starts: it must never wait (the data-path loop reads the driver), so a
    // message for a full hold is kept here and the driver is not read until the hold has room.
    bool receiveNeverWaits = false;
    MessagePtr stalledMessage;  // receive side only
    uint16_t stalledConnection = 0;
    bool eventsBound = false;
private:
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
