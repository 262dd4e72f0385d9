// ClientDriver: the bridge between the local virtual host controller's driver and the server connections.
// Created by the core when the first device is to be used; owned by LocalApplication.
#pragma once

#include <cstdint>

#include <wx/event.h>

#include "link/Message.h"

class ClientDriver : public wxEvtHandler {
public:
    ~ClientDriver() override = default;
    // How many devices are attached through the bridge now.
    virtual int getBindingsCount() { return 0; }
    // Detaches every device and stops the bridge's threads.
    virtual void shutdown() {}
    // Takes a server message meant for the driver (any thread). Ownership of `message` passes to the
    // bridge in every case; there is no failure.
    virtual void tx(MSG_HEADER* message, uint16_t connectionId) { Message::release(message); }
    // Called on the main thread just before a stop-using request for the device is sent to its server.
    virtual void handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) {}
};
