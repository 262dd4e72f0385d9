// ServerMessageHandlers: what one server link's messages become, one handler per message type. Device
// records, bind and unbind answers, notices, configuration changes, lists and time-in-use answers become
// bus events, posted in the link's lane (LinkPolice, Events); a configuration change goes to its own
// connection too, through the ProtocolPeer. The server's USB answers go to the driver sink that the
// DriverSinkSlot names (DriverSink::tx), the configuration-descriptor and isochronous answers rewritten on
// the way, and only for a device bound through this link (LinkPolice, Devices).
//
// A bind answer is accepted only against a use request this link sent, and a password acknowledgement only
// against a password it sent (ClientRequests); anything else from the server is logged and dropped. Every
// message shorter than its layout is logged and dropped (charged to the link's drop budget).
//
// Ownership: one per link, owned by its ProtocolHandler; `peer`, `driverSlot`, `police` and `requests` (not
// owned) outlive it. It owns the set of the connection's shared mass-storage devices.
// Threading: handle() on the thread that handles the link's messages (the handler's receive thread, or a
// thread that handed a message in while the queue was idle: one at a time, in order); only the device answers
// (isDeviceAnswer()) may run on the data-path loop: they hand the message to the driver sink and post
// nothing. handles(), isDeviceAnswer(), isMassStorage() and refuseAdminDocument() from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/EventBus.h"
#include "link/GuardedAddressSet.h"
#include "link/LinkPolice.h"
#include "link/Message.h"

class ClientRequests;
class DeviceEvent;
class DriverSinkSlot;
class ProtocolPeer;

class ServerMessageHandlers {
public:
    ServerMessageHandlers(ProtocolPeer* peer, DriverSinkSlot* driverSlot, LinkPolice& police, ClientRequests& requests);
    ServerMessageHandlers(const ServerMessageHandlers&) = delete;
    ServerMessageHandlers& operator=(const ServerMessageHandlers&) = delete;

    // True when messages of `type` have a handler here.
    bool handles(uint8_t type) const { return handlers_[type] != nullptr; }
    // True for the types of a device's USB, control and isochronous answers: their handlers only rewrite the
    // message in place (bounded by its size) and hand it to the driver sink, which never waits.
    bool isDeviceAnswer(uint8_t type) const { return deviceAnswer_[type]; }
    // Handles `message`, of a type handles() (ownership passes).
    void handle(MessagePtr message);
    // The server's administration document was too large to take in: posts the start of the administration
    // dialog with no bytes and the size the server announced, so that the dialog refuses it.
    void refuseAdminDocument(uint32_t announcedSize);
    // True when `address` is a shared mass-storage device of this connection.
    bool isMassStorage(uint32_t address) const { return massStorageAddresses_.contains(address); }
    // The line of a USB answer dropped for a device not bound through this link (within the line budget).
    void logNotBound(uint8_t type, uint32_t address);
    // Frees `message`, charged as a drop (LinkPolice, Drops).
    void drop(MessagePtr message);

private:
    using Handler = void (ServerMessageHandlers::*)(MessagePtr);

    void toDriver(MessagePtr message);
    // A USB answer goes to the driver only for a device this link has bound (a bind answer with success, until
    // its unbind answer); any other is freed, with a line within the server's line budget.
    void answerToDriver(MessagePtr message);
    void dropShort(MessagePtr message, uint32_t needed);
    // Keeps the set of shared mass-storage devices current with each device record as it is decoded.
    void noteMassStorage(const DeviceEvent& device);
    uint16_t id() const;
    // Posts an event of a server message in the link's lane (LinkPolice, Events).
    template <int Id>
    void toMainThread(const Bus::PayloadOf<Id>& payload) { police_.post<Id>(payload); }

    void handleForwardToClientDriver(MessagePtr message);
    void handleDeviceUnbindAck(MessagePtr message);
    void handleCtrlTransferAck(MessagePtr message);
    void handleDeviceInfoMsg(MessagePtr message);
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

    ProtocolPeer* peer_;          // not owned
    DriverSinkSlot* driverSlot_;  // not owned
    LinkPolice& police_;          // not owned
    ClientRequests& requests_;    // not owned
    std::array<Handler, 256> handlers_{};
    std::array<bool, 256> deviceAnswer_{};
    GuardedAddressSet massStorageAddresses_;  // shared mass-storage devices (the handling thread writes)
};
