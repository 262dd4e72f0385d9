// ConnectionManagerLink: the driver bridge's way to the servers in the program: the connection manager
// that the application holds, looked up at each call because the manager may be created after the bridge
// or deleted before it. Not owning.
// Threading: as the connection manager's lookups (any thread).
#pragma once

#include "driver/DriverServerLink.h"

#include <memory>

class ConnectionManager;

class ConnectionManagerLink : public DriverServerLink {
public:
    // `manager` is the holder of the application's manager (not owned; it outlives this link).
    explicit ConnectionManagerLink(const std::unique_ptr<ConnectionManager>& manager) : manager(manager) {}

    // The connection's own sender (no lookup per message); null without a manager or such a connection.
    std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) override;

private:
    const std::unique_ptr<ConnectionManager>& manager;
};
