// DriverServerLink: the driver bridge's way to the server connections: it hands out each connection's
// sender, which the bridge keeps and sends through (LinkHolds). The connection manager provides it in the
// program (ConnectionManagerLink); tests supply their own senders to capture what goes to servers.
// Threading: called from the bridge's receive side (its receive thread or the data-path loop).
#pragma once

#include <cstdint>
#include <memory>

#include "link/LinkSender.h"

class DriverServerLink {
public:
    virtual ~DriverServerLink() = default;
    // The sender of connection `connectionId`, which the bridge keeps and sends through without asking
    // here again until it reports itself gone; null when there is no such connection.
    virtual std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) = 0;
};
