// ClientRequests: the client's requests one server link's handler sends itself, and what they leave pending
// until the server answers: the use requests per device (a bind answer is taken only against one of them),
// the device passwords sent (an acknowledgement only against one), and the answers of the administration
// channel and lists asked for (OwedAnswers: an answer that may be large only when it was asked for).
// The request router (link/RequestRouter.h) calls the requests through the link's ProtocolHandler; each
// sends the matching request to the server through the peer.
//
// Ownership: one per link, owned by its ProtocolHandler; `peer` and `driverSlot` (not owned) outlive it.
// Threading: the requests and post() on the main thread (post() from any thread that sends for the link);
// takeBind(), takePassword() and takeOwedAnswer() on the thread that handles the answer; bindPending() from
// any thread (each pending set takes its own lock).
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/GuardedAddressCounts.h"
#include "link/GuardedAddressSet.h"
#include "link/Message.h"
#include "link/OwedAnswers.h"

class AddressConnIdStringPayload;
class DriverSinkSlot;
class IgnoreDevicePayload;
class ProtocolPeer;
class QualifiedAddressPayload;

class ClientRequests {
public:
    ClientRequests(ProtocolPeer* peer, DriverSinkSlot* driverSlot) : peer_(peer), driverSlot_(driverSlot) {}
    ClientRequests(const ClientRequests&) = delete;
    ClientRequests& operator=(const ClientRequests&) = delete;

    // Sends `message` to the server (ownership passes; empty: nothing), noting the answer it is owed.
    void post(MessagePtr message);

    void useDevice(const QualifiedAddressPayload& request);      // within the pending-use limit
    void stopUsingDevice(const QualifiedAddressPayload& request);  // tells the driver sink first
    void ignoreDevice(const IgnoreDevicePayload& request);  // shows the version instead to older servers
    void setDevicePassword(const AddressConnIdStringPayload& request);  // within the pending-password limit
    // MSG_CLIENT_MESSAGE to `targetId` (16 bytes) with this connection's uuid as sender.
    MessagePtr clientMessage(const uint8_t* targetId, const wxString& text) const;

    // A bind answer for `address` arrives: true when a use request of it was pending (one is taken).
    bool takeBind(uint32_t address) { return pendingBinds_.take(address); }
    // True while a use request of `address` waits for its answer (a look: nothing is taken).
    bool bindPending(uint32_t address) const { return pendingBinds_.count(address) > 0; }
    // A password acknowledgement for `address` arrives: true when its password was sent (it is taken).
    bool takePassword(uint32_t address) { return pendingPasswords_.take(address); }
    // An answer of `type` arrives: true when it was owed to a request sent (one is taken).
    bool takeOwedAnswer(uint8_t type) { return owedAnswers_.answered(type); }

private:
    uint16_t id() const;

    ProtocolPeer* peer_;          // not owned
    DriverSinkSlot* driverSlot_;  // not owned
    GuardedAddressCounts pendingBinds_;   // use requests sent per address, answers not yet taken
    GuardedAddressSet pendingPasswords_;  // device passwords sent, acknowledgement not yet taken
    OwedAnswers owedAnswers_;             // answers of the administration channel and lists asked for
};
