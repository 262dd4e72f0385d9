// ConnectionManagerLink: the driver bridge's way to the servers in the program: the connection manager
// that the application holds (Application::connectionManager), looked up at each call because the
// manager may be created after the bridge or deleted before it. Not owning.
// Threading: as the connection manager's lookups (any thread).
#pragma once

#include "driver/DriverServerLink.h"

class Application;

class ConnectionManagerLink : public DriverServerLink {
public:
    explicit ConnectionManagerLink(Application* application) : application(application) {}

    bool findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) override;
    bool findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor, uint8_t* revision) override;

private:
    Application* application;
};
