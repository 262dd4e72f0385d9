// ProtocolHandler: the server-protocol side of one logged-in connection, the small owner that wires the
// link's parts, each with a job of its own:
// - ServerMessageReceiver: the queue of what the connection hands in and the receive thread that
//   dispatches it, in order (link/ServerMessageReceiver.h);
// - ServerMessageHandlers: what each server message becomes: bus events, driver hand-overs
//   (link/ServerMessageHandlers.h);
// - ClientRequests: the client's requests this link sends itself and what they leave pending
//   (link/ClientRequests.h);
// - LinkPolice: what a server may cost the client: the drop budget and the pause, the lane of its events
//   for the main thread, the bound on the lines and shown messages it causes, the cap on its devices and the
//   set of devices bound through the link (link/LinkPolice.h).
// It binds no bus event: the request router (link/RequestRouter.h) sends the client's requests addressed to
// its connection through postMsg(), and calls the few request methods below that need the link's own
// pending sets or its server's version.
//
// Ownership: created by the connection at login, on the thread that read the login answer (the data-path
// loop, or the link's receive thread; the connection owns the handler), or by a test with a ProtocolPeer; it
// owns its parts and the adapter it builds for a Connection. At its start it sends MSG_USB_ENUM and starts
// the receive thread. Once its close is requested, the connection no longer offers the handler to the router;
// it calls stop() and waitForShutdown(), then deletes the handler. The destructor stops and joins the thread
// when that has not happened, and frees every item still queued; then its police hands the events still
// waiting for the main thread to the application's queue.
// Threading: handleItem() from a traffic thread (a link's own reader), offer() from the data-path loop;
// request methods on the main thread; message handlers on the receive thread, or on the thread that handed
// the message in when the queue was idle (one at a time, in order; see ServerMessageReceiver); stop(),
// waitForShutdown(), the lookups and the counts from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <wx/object.h>

#include "foundation/DropBudget.h"
#include "link/ClientRequests.h"
#include "link/LinkPolice.h"
#include "link/Message.h"
#include "link/ProtocolPeer.h"
#include "link/ReceivedItem.h"
#include "link/ServerMessageHandlers.h"
#include "link/ServerMessageReceiver.h"

class DriverSinkSlot;
class Connection;
class AddressConnIdStringPayload;
class IgnoreDevicePayload;
class QualifiedAddressPayload;

class ProtocolHandler : public wxObject {
public:
    static constexpr size_t rxQueueByteLimit = ServerMessageReceiver::rxQueueByteLimit;
    static constexpr size_t leastQueuedBytes = ServerMessageReceiver::leastQueuedBytes;
    static constexpr size_t quickBytes = ServerMessageReceiver::quickBytes;
    // The police's bounds on the lines a server causes and on what a paused link's queue takes (LinkPolice).
    static constexpr size_t lineBurst = LinkPolice::lineBurst;
    static constexpr size_t pausedQueueBytes = LinkPolice::pausedQueueBytes;

    // Serves `connection` (not owned). `driverSlot` (not owned) names the current driver sink; it is read
    // each time a message is to go to the driver. Sends MSG_USB_ENUM and starts the receive thread.
    ProtocolHandler(Connection* connection, DriverSinkSlot* driverSlot);
    // The same for any peer (not owned; it must outlive the handler), with the limits of its drop budget.
    ProtocolHandler(ProtocolPeer* peer, DriverSinkSlot* driverSlot, const DropBudget::Limits& drops = DropBudget::serverLink);
    ~ProtocolHandler() override;

    // What a link's reader hands in (ServerMessageReceiver): handleItem() from a reader that may wait,
    // offer() from the data-path loop, which never waits (NoRoom: the caller keeps the item, whole, and the
    // peer hears once room comes).
    void handleItem(ReceivedItem item) { receiver_.handleItem(std::move(item)); }
    using Offer = ServerMessageReceiver::Offer;
    Offer offer(ReceivedItem&& item) { return receiver_.offer(std::move(item)); }
    // Queues the stop behind what was handed in before: the receive thread handles those, frees whatever
    // comes later, and ends. Only the first call queues it. Any thread.
    void stop();
    // Waits up to `timeout` for the receive thread to end after the stop; true when it has ended.
    bool waitForShutdown(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Handles one message now, on the calling thread, as the receive thread does with each queued message
    // (ownership passes). For tests and fuzzers that feed messages directly.
    void dispatch(MessagePtr message) { receiver_.dispatch(std::move(message)); }
    // Sends `message` to the server (ownership passes).
    void postMsg(MessagePtr message) { requests_.post(std::move(message)); }
    // The server's administration document was too large to take in and its bytes were left on the link:
    // posts the start of the administration dialog with no bytes and the size the server announced, so
    // that the dialog refuses it. Any thread.
    void refuseServerAdminDocument(uint32_t announcedSize) { handlers_.refuseAdminDocument(announcedSize); }

    // The connection this handler serves, as requests address it: by id, by the serial its server reports
    // (case-sensitive), or by host name (ignoring case) and port.
    uint16_t connectionId() const { return peer_->connectionId(); }
    bool servesSerial(const wxString& serial) const { return peer_->isSameServerSerial(serial); }
    bool servesHostnamePort(const wxString& name, int port) const { return peer_->isSameHostnamePort(name, port); }

    // The client's requests that need this link's own state (ClientRequests), each already addressed to its
    // connection: the request router calls them on the main thread.
    void useDevice(const QualifiedAddressPayload& request) { requests_.useDevice(request); }
    void stopUsingDevice(const QualifiedAddressPayload& request) { requests_.stopUsingDevice(request); }
    void ignoreDevice(const IgnoreDevicePayload& request) { requests_.ignoreDevice(request); }
    void setDevicePassword(const AddressConnIdStringPayload& request) { requests_.setDevicePassword(request); }
    // MSG_CLIENT_MESSAGE to `targetId` (16 bytes) with this connection's uuid as sender.
    MessagePtr generateClientMessage(const uint8_t* targetId, const wxString& text) const {
        return requests_.clientMessage(targetId, text);
    }

    // Messages of `type` taken off the queue so far (handled or dropped, left-behind ones included).
    unsigned long receivedCount(uint8_t type) const { return receiver_.receivedCount(type); }
    // True when the server's USB answers for `address` may be large: the device is bound through this link or
    // a use request for it is under way (its answers would be dropped otherwise). Any thread.
    bool mayAnswerLarge(uint32_t address) const { return police_.isBound(address) || requests_.bindPending(address); }
    // An answer of `type` arrives: true when it was owed to a request sent (OwedAnswers; one is taken).
    // Reading thread.
    bool takeOwedAnswer(uint8_t type) { return requests_.takeOwedAnswer(type); }
    // True when `address` is a shared mass-storage device of this connection.
    bool isMassStorage(uint32_t address) const { return handlers_.isMassStorage(address); }

private:
    // `ownedPeer` when the handler built its peer, else `peer` (not owned).
    ProtocolHandler(std::unique_ptr<ProtocolPeer> ownedPeer, ProtocolPeer* peer, DriverSinkSlot* driverSlot,
                    const DropBudget::Limits& drops);

    std::unique_ptr<ProtocolPeer> ownedPeer_;  // the adapter built for a Connection
    ProtocolPeer* peer_;                       // not owned unless it is ownedPeer_
    // The parts, in the order they are built; each refers only to those above it. The police goes last: what
    // still waits for the main thread goes to the application's queue when nothing of the link posts any more.
    LinkPolice police_;
    ClientRequests requests_;
    ServerMessageHandlers handlers_;
    ServerMessageReceiver receiver_;
};
