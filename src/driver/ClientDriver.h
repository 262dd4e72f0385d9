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
    // A server's message for the kernel driver, from connection `connectionId`. Any thread; ownership of
    // `message` passes in every case (this base frees it).
    virtual void tx(MSG_HEADER* message, uint16_t connectionId) { Message::release(message); }
    // Called on the main thread just before a stop-using request for the device goes to its server.
    virtual void handleBeforeStopUsingDevice(uint32_t address, uint16_t connectionId) {}
};
