// ProtocolHandler: the server-protocol side of one logged-in connection.
//
// It takes every message that the connection does not handle itself on a bounded queue of its own and
// dispatches each by type on its own receive thread: device records, bind and unbind answers, notices,
// configuration changes, lists and time-in-use answers become bus events (a configuration change goes to
// its own connection too, through the ProtocolPeer, as does the close when the main thread cannot keep up
// with the server); the server's USB answers go to
// the driver sink that the DriverSinkSlot names (DriverSink::tx), the configuration-descriptor and
// isochronous answers rewritten on the way. It binds no bus event: the request router (link/RequestRouter.h)
// sends the client's requests addressed to its connection through postMsg(), and calls the few request
// methods below that need the handler's own pending sets or its server's version.
//
// A bind answer is accepted only for a device whose use this handler requested, and a password
// acknowledgement only for a device whose password it sent (per-connection pending sets); anything else
// from the server is logged and dropped. Every message shorter than its layout is logged and dropped; the
// connection stays up. The lines and shown messages a server causes are bounded per connection
// (PeerLineBudget): the first ones of a burst go out, then about one a second, with a count of those left out.
//
// Ownership: created by the connection at login, on the thread that read the login answer (the data-path
// loop, or the link's receive thread; the connection owns the handler), or by a test with a ProtocolPeer; it owns its receive thread, the queued messages and the adapter it builds for a
// Connection. Once its close is requested, the connection no longer offers the handler to the router; it
// calls stop() and waitForShutdown(), then deletes the handler. The destructor stops and joins
// the thread when that has not happened, and frees every message still queued.
// Threading: handleMsg() and handleItem() from a traffic thread (the connection's receive thread),
// queueMsg() from any thread (the main thread), offer() from the data-path loop; request methods on the main thread; message handlers on the handler's
// receive thread, or on the thread that handed the message in when the queue was idle (one at a time, in
// order). From the data-path loop only the server's USB answers of up to quickBytes are handled there (their
// handlers hand them to the driver sink and post nothing); records, notices, bind and unbind answers,
// everything larger and every frame left encoded go to the receive thread, which decodes such a frame first.
//
// Drops: what the handler throws away unread or unused (a type nobody handles, a USB answer for a device not
// bound through this link, a message shorter than its layout, the records of devices beyond
// maxDevicesPerServer after the first of them, a device record that another of the same device took the
// place of before the main thread saw it) is charged to the link's DropBudget, at its bytes and a small
// cost per message. A message of a type nobody handles is dropped by the reader that hands it in, at once,
// unless the link is paused: it never waits in the queue ahead of a USB answer. Once the budget is spent,
// the receive thread waits until it has refilled before it handles the next item, and meanwhile nothing is
// handled on a handing thread: the queue fills (for the data-path loop up to pausedQueueBytes), the loop stops
// reading the link, and the server is held back by its own connection. The stop ends such a wait.
//
// Events: what the handler posts for the main thread goes through the link's EventLane, in order: the main
// thread takes a few of this link's events a turn, in turn with the other links and everything else, and a
// device record takes the place of its device's record still waiting when both show the same state and
// this client uses the device in both or in neither (recordLatest), so a server that floods records of its
// devices costs the main thread one record per change it can take (and the record replaced counts as a
// drop). Past 1,024 events waiting, or 32 records replaced since the lane's last turn, the receive thread
// waits, and a link that stays there for 2 s is closed. At the stop, what still waits goes to the
// application's queue, ahead of the connection's closed state.
//
// Order: whatever a link hands in is handled in the order it came. An item is handled on the handing
// thread only when nothing waits ahead of it in the queue, so a USB answer that comes after a bind answer
// waits behind it: the driver sink gets the bind answer (the device's attach) before any answer for the
// device, and the unbind answer (its detach) after every answer that came before it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <wx/event.h>
#include <wx/object.h>

#include "foundation/HandOffQueue.h"
#include "link/GuardedAddressCounts.h"
#include "link/GuardedAddressSet.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/ProtocolPeer.h"
#include "link/TurnRules.h"
#include "foundation/DropBudget.h"
#include "foundation/EventBus.h"
#include "foundation/PeerLineBudget.h"
#include "foundation/EventLane.h"

class DriverSinkSlot;
class Connection;
class AddressConnIdStringPayload;
class DeviceEvent;
class IgnoreDevicePayload;
class QualifiedAddressPayload;

class ProtocolHandler : public wxObject {
public:
    // Bytes of messages waiting for the receive thread (frames left encoded count with their decoded size, a
    // message at least leastQueuedBytes, so that small ones, such as device records, also hold at most a few
    // thousand); beyond this the link's receive thread waits, and the data-path loop stops reading the link.
    static constexpr size_t rxQueueByteLimit = 4 * 1024 * 1024;
    static constexpr size_t leastQueuedBytes = 1024;
    // The largest USB answer the data-path loop hands to the driver sink itself (the loop's TurnRules);
    // larger ones go through the receive thread.
    static constexpr size_t quickBytes = TurnRules{}.quickBytes;
    // Log lines and shown messages a server causes that go out at once; after them, about one a second.
    static constexpr size_t lineBurst = 32;
    // While the link's drop budget is spent, the data-path loop's items are taken only while less than this
    // waits: a paused link holds little.
    static constexpr size_t pausedQueueBytes = 64 * 1024;

    // Serves `connection` (not owned). `driverSlot` (not owned) names the current driver sink; it is read
    // each time a message is to go to the driver. Sends MSG_USB_ENUM and starts the receive thread.
    ProtocolHandler(Connection* connection, DriverSinkSlot* driverSlot);
    // The same for any peer (not owned; it must outlive the handler), with the limits of its drop budget.
    ProtocolHandler(ProtocolPeer* peer, DriverSinkSlot* driverSlot, const DropBudget::Limits& drops = DropBudget::serverLink);
    ~ProtocolHandler() override;

    // Hands `message` to the receive thread (empty: nothing), from a traffic thread (a link's own reader):
    // when nothing is queued and the receive thread is idle, the message is dispatched at once on the
    // calling thread (in order all the same). While rxQueueByteLimit bytes are queued the caller waits for
    // room, or for the stop. Ownership passes in every case (freed when the handler has stopped).
    void handleMsg(MessagePtr message);
    // As handleMsg() for an item of the link's reader (a message, or a frame left encoded, which the receive
    // thread decodes); an empty item is nothing. Ownership passes in every case.
    void handleItem(ReceivedItem item);
    // As handleMsg(), for a caller that must never run a handler itself (the main thread: a handler may wait
    // for it): the message always goes through the queue to the receive thread.
    void queueMsg(MessagePtr message);
    // Queues the stop behind what was handed in before: the receive thread handles those, frees whatever
    // comes later, and ends. Only the first call queues it. Any thread.
    void stop();
    enum class Offer { Taken, NoRoom };
    // For a reader that must never wait (the data-path loop): as handleItem(), but when the queue is full
    // the item is not taken (NoRoom: the caller keeps it, whole; it is moved from only when Taken), and the
    // peer hears once room comes (ProtocolPeer::handlerHasRoom). Only a USB answer of at most quickBytes is
    // handled on the calling thread.
    Offer offer(ReceivedItem&& item);
    // Handles one message now, on the calling thread, as the receive thread does with each queued message
    // (ownership passes). For the receive thread and for tests and fuzzers that feed messages directly.
    void dispatch(MessagePtr message);
    // Sends `message` to the server (ownership passes).
    void postMsg(MessagePtr message);
    // The server's administration document was too large to take in and its bytes were left on the link:
    // posts the start of the administration dialog with no bytes and the size the server announced, so
    // that the dialog refuses it. Any thread.
    void refuseServerAdminDocument(uint32_t announcedSize);
    // Waits up to `timeout` for the receive thread to end after the stop; true when it has ended.
    bool waitForShutdown(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The connection this handler serves, as requests address it: by id, by the serial its server reports
    // (case-sensitive), or by host name (ignoring case) and port.
    uint16_t connectionId() const { return peer_->connectionId(); }
    bool servesSerial(const wxString& serial) const { return peer_->isSameServerSerial(serial); }
    bool servesHostnamePort(const wxString& name, int port) const { return peer_->isSameHostnamePort(name, port); }

    // The client's requests that need this handler's own state, each already addressed to its connection:
    // the request router (link/RequestRouter.h) calls them on the main thread (every other request it sends
    // itself, through postMsg()). Each sends the matching request to the server.
    void useDevice(const QualifiedAddressPayload& request);      // within the pending-use limit
    void stopUsingDevice(const QualifiedAddressPayload& request);  // tells the driver sink first
    void ignoreDevice(const IgnoreDevicePayload& request);  // shows the version instead to older servers
    void setDevicePassword(const AddressConnIdStringPayload& request);  // within the pending-password limit

    // Messages of `type` taken off the queue so far (handled or dropped, left-behind ones included).
    unsigned long receivedCount(uint8_t type) const { return received_[type].load(); }
    // True when the server's USB answers for `address` may be large: the device is bound through this link or
    // a use request for it is under way (its answers would be dropped otherwise). Any thread.
    bool mayAnswerLarge(uint32_t address) const {
        return boundDevices_.contains(address) || pendingBinds_.count(address) > 0;
    }
    // True when `address` is a shared mass-storage device of this connection.
    bool isMassStorage(uint32_t address) const { return massStorageAddresses_.contains(address); }
    // MSG_CLIENT_MESSAGE to `targetId` (16 bytes) with this connection's uuid as sender.
    MessagePtr generateClientMessage(const uint8_t* targetId, const wxString& text) const;

private:
    using MessageHandler = void (ProtocolHandler::*)(MessagePtr);

    void start();
    void initializeHandlers();
    // What handleItem() and queueMsg() share; `mayHandleHere`: the caller may handle the item itself.
    void handIn(ReceivedItem item, bool mayHandleHere);
    void rxThreadRoutine();
    // Handles one queued item on the receive thread: decodes a frame left encoded first.
    void handleQueued(ReceivedItem item);
    // A message left behind on the link (over the size its type may carry): an administration document is
    // refused to the dialog with the size it announced; any other is logged (within the line budget) and
    // counted as a drop of what it announced.
    void handleLeftBehind(ReceivedItem item);
    // The message of a frame left encoded; empty when its type has no handler (logged as dispatch logs it,
    // the rest not decoded) or it does not decode (logged; the link is closed and nothing of it is handled
    // any more).
    MessagePtr decodeQueued(EncodedFramePtr frame);
    // What `item` counts in the queue (see rxQueueByteLimit).
    static size_t queuedBytes(const ReceivedItem& item);
    // True when a message of this type and size may be handled by a reader that must never wait.
    bool quick(const MSG_HEADER* message) const;
    void toDriver(MessagePtr message);
    // A USB answer goes to the driver only for a device this link has bound (a bind answer with success, until
    // its unbind answer); any other is freed, with a line within the server's line budget. True when it went.
    bool answerToDriver(MessagePtr message);
    // True for a message type that nobody handles (the keep-alive's are the connection's).
    bool unhandled(uint8_t type) const;
    // A message of a type nobody handles is only counted, logged and charged (none of which waits): the reader
    // that hands it in does that at once, while the link is not paused, instead of queueing it for the receive
    // thread, so that it never holds up what came after it. True when `item` was such a message (taken out
    // of `item` and freed).
    bool droppedAtOnce(ReceivedItem& item);
    // The line of a message whose type has no handler (within the line budget).
    void logUnhandled(uint8_t type);
    // True for the handlers of a device's USB, control and isochronous answers, which reach the driver only
    // for a device bound through this link.
    static bool isDeviceAnswer(MessageHandler handler);
    void logNotBound(uint8_t type, uint32_t address);
    void dropShort(MessagePtr message, uint32_t needed);
    // Charges a drop of `bytes` to the link's drop budget (see Drops).
    void charge(size_t bytes);
    // Frees `message`, charged as a drop.
    void drop(MessagePtr message);
    // Receive thread: waits while the drop budget is spent, until it has refilled or the stop lifts the wait.
    void waitOutDrops();
    // True when the device record of `address` (not gone) is beyond what the program keeps of a server: the
    // first such record goes on (the state mirror says so), later ones are dropped here.
    bool beyondDeviceLimit(const DeviceEvent& device);
    uint16_t id() const { return peer_->connectionId(); }
    void stopThread();

    // Server messages (receive thread).
    void handleForwardToClientDriver(MessagePtr message);
    void handleDeviceUnbindAck(MessagePtr message);
    void handleCtrlTransferAck(MessagePtr message);
    void handleDeviceInfoMsg(MessagePtr message);
    // Keeps the set of shared mass-storage devices current with each device record as it is decoded.
    void noteMassStorage(const DeviceEvent& device);
    void handleServerMsgReceived(MessagePtr message);
    void handleClientMsgReceived(MessagePtr message);
    void handleIsoV2Ack(MessagePtr message);
    void handleDeviceBindAck(MessagePtr message);
    void handleServerConfigChange(MessagePtr message);
    void handlePowerPortAck(MessagePtr message);
    void handleServerAdminRequestAck(MessagePtr message);
    void handleRemoteExecResponse(MessagePtr message);
    void handleListReverseClientsAck(MessagePtr message);
    void handleSetDevicePasswordAck(MessagePtr message);
    void handleListIgnoredDevicesAck(MessagePtr message);
    void handleGetTimeInUseAck(MessagePtr message);


    // Posts an event of a server message in the link's lane; the link is closed when no room comes.
    template <int Id>
    void toMainThread(const Bus::PayloadOf<Id>& payload) {
        if (!mainThread_->post<Id>(payload)) floodClose();
    }
    // What a device record is the latest of in the lane (its device) and what must not be lost between two
    // of them (its state, and whether this client uses it): a record takes the place of its device's waiting
    // one of the same kind.
    static EventLane::Latest recordLatest(const DeviceEvent& device);
    // Closes the link (once, with one log line) when the main thread cannot take its events in time.
    void floodClose();
    // True when a log line or shown message the server caused may go out now (within the line budget);
    // first logs the count of those held back when it is due.
    bool mayShow();
    // Logs how many lines and messages of this server were left out.
    void logHeldBack(size_t count);

    std::unique_ptr<ProtocolPeer> ownedPeer_;  // the adapter built for a Connection
    ProtocolPeer* peer_;                       // not owned unless it is ownedPeer_
    DriverSinkSlot* driverSlot_;               // not owned
    std::array<MessageHandler, 256> handlers_{};

    using RxQueue = HandOffQueue<ReceivedItem>;
    RxQueue rxQueue_{rxQueueByteLimit};    // owns its items; ends at a stop item (stop())
    std::array<bool, 256> quick_{};        // the types whose handler only hands the message to the driver sink
    bool streamBroken_ = false;            // receive thread: a frame did not decode; nothing more is handled
    std::atomic<bool> stopQueued_{false};
    std::mutex rxMutex_;
    std::condition_variable rxEnded_;      // the receive thread ended
    bool rxDone_ = false;
    std::thread rxThread_;

    GuardedAddressSet massStorageAddresses_;  // shared mass-storage devices (the receive thread writes)
    GuardedAddressCounts pendingBinds_;       // use requests sent per address, answers not yet taken
    GuardedAddressSet pendingPasswords_;      // device passwords sent, acknowledgement not yet taken
    GuardedAddressSet boundDevices_;          // devices bound through this link, not yet unbound
    std::array<std::atomic<unsigned long>, 256> received_{};
    // This link's events to the main thread (device records of one device in one state take each other's
    // place), a few a turn; handed to the application's queue at the stop.
    std::shared_ptr<EventLane> mainThread_;
    std::atomic<bool> stopping_{false};            // stopThread() was called
    std::atomic<bool> floodClosed_{false};         // the flood line was logged and the close requested
    PeerLineBudget lineBudget_{lineBurst};         // lines and shown messages this server causes
    DropBudget drops_;                             // what this server makes the handler throw away
    std::mutex pauseMutex_;
    std::condition_variable pauseLifted_;          // the stop ends a wait for the drop budget
    bool pauseOff_ = false;                        // guarded by pauseMutex_: set at the stop
    std::unordered_set<uint32_t> deviceAddresses_; // devices with a record (not gone); handlers' thread only
    bool deviceLimitPassed_ = false;               // the first record beyond the limit went on
    std::atomic<bool> roomOwed_{false};            // offer() refused a paused link: tell the peer after a batch
    std::atomic<bool> pauseSaid_{false};           // the line of the link's first pause was logged
};
