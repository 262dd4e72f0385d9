// DriverServerLink: the driver bridge's way to the server connections. The connection manager provides
// it in the program (ConnectionManagerLink); tests supply their own to capture what goes to servers.
// Threading: called from the bridge's receive thread and its per-connection senders.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "driver/ServerLinkSender.h"
#include "link/LinkSender.h"
#include "link/Message.h"

class DriverServerLink {
public:
    virtual ~DriverServerLink() = default;
    // Queues `message` on connection `connectionId`. True: the connection took it and owns it. False: no
    // such connection; the caller still owns the message.
    virtual bool findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) = 0;
    enum class TrySend {
        Taken,         // the connection took the message (sent, queued, or freed because its link ended)
        NoRoom,        // its transmit queue stayed full for `roomWait`: the caller still owns the message
        NoConnection,  // no such connection: the caller still owns the message
    };
    // As findConnectionAndTx, but never waits for the server longer than `roomWait`. The default takes
    // every message (a link that never makes its sender wait).
    virtual TrySend findConnectionAndTrySend(uint16_t connectionId, MSG_HEADER* message,
                                             std::chrono::milliseconds roomWait) {
        return findConnectionAndTx(connectionId, message) ? TrySend::Taken : TrySend::NoConnection;
    }
    // The server version of connection `connectionId`; false when there is no such connection.
    virtual bool findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor,
                                             uint8_t* revision) = 0;
    // The sender of connection `connectionId`, which the bridge keeps and sends through without asking
    // here again; null when there is no such connection. The default sender asks this link per message.
    virtual std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) {
        return std::make_shared<ServerLinkSender>(this, connectionId);
    }
};
