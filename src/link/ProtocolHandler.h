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
// connection stays up.
//
// Policing: what a server may cost the client is the link's LinkPolice's, which the handler asks before and
// after it handles a message: the drop budget and the pause of a link that spends it (Drops), the lane of
// its events for the main thread (Events), the bound on the lines and shown messages a server causes
// (Lines), the cap on a server's devices and the set of devices bound through the link (Devices): see
// link/LinkPolice.h.
//
// Ownership: created by the connection at login, on the thread that read the login answer (the data-path
// loop, or the link's receive thread; the connection owns the handler), or by a test with a ProtocolPeer; it owns its receive thread, the queued messages, its LinkPolice and the adapter it builds for a
// Connection. Once its close is requested, the connection no longer offers the handler to the router; it
// calls stop() and waitForShutdown(), then deletes the handler. The destructor stops and joins
// the thread when that has not happened, and frees every message still queued; then its police hands the
// events still waiting for the main thread to the application's queue.
// Threading: handleMsg() and handleItem() from a traffic thread (the connection's receive thread),
// queueMsg() from any thread (the main thread), offer() from the data-path loop; request methods on the main
// thread; message handlers on the handler's
// receive thread, or on the thread that handed the message in when the queue was idle (one at a time, in
// order). From the data-path loop only the server's USB answers of up to quickBytes are handled there (their
// handlers hand them to the driver sink and post nothing); records, notices, bind and unbind answers,
// everything larger and every frame left encoded go to the receive thread, which decodes such a frame first.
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

#include <wx/event.h>
#include <wx/object.h>

#include "foundation/HandOffQueue.h"
#include "link/GuardedAddressCounts.h"
#include "link/GuardedAddressSet.h"
#include "link/LinkPolice.h"
#include "link/OwedAnswers.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/ProtocolPeer.h"
#include "link/TurnRules.h"
#include "foundation/DropBudget.h"
#include "foundation/EventBus.h"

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
    // The police's bounds on the lines a server causes and on what a paused link's queue takes (LinkPolice).
    static constexpr size_t lineBurst = LinkPolice::lineBurst;
    static constexpr size_t pausedQueueBytes = LinkPolice::pausedQueueBytes;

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
        return police_.isBound(address) || pendingBinds_.count(address) > 0;
    }
    // An answer of `type` arrives: true when it was owed to a request sent (OwedAnswers; one is taken).
    // Reading thread.
    bool takeOwedAnswer(uint8_t type) { return owedAnswers_.answered(type); }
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
    // Frees `message`, charged as a drop (LinkPolice, Drops).
    void drop(MessagePtr message);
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


    // Posts an event of a server message in the link's lane (LinkPolice, Events).
    template <int Id>
    void toMainThread(const Bus::PayloadOf<Id>& payload) { police_.post<Id>(payload); }
    // True when a log line or shown message the server caused may go out now (LinkPolice, Lines).
    bool mayShow() { return police_.mayShow(); }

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
    OwedAnswers owedAnswers_;                 // answers of the administration channel and lists asked for
    GuardedAddressSet pendingPasswords_;      // device passwords sent, acknowledgement not yet taken
    std::array<std::atomic<unsigned long>, 256> received_{};
    LinkPolice police_;  // what the server may cost: drops and the pause, events, lines, devices
};
