// DriverSink: where a server connection's protocol handler hands what is meant for the virtual host
// controller. The driver bridge implements it; tests supply recorders.
//
// Threading: tx from any thread (the connection's receive thread); handleBeforeStopUsingDevice on the main
// thread.
#pragma once

#include <cstdint>

#include "link/Message.h"

class DriverSink {
public:
    virtual ~DriverSink() = default;

    // Takes a server message meant for the driver. Ownership of `message` passes to the sink in every case.
    virtual void tx(MSG_HEADER* message, uint16_t connectionId) = 0;
    // Called just before a stop-using request for the device is sent to its server.
    virtual void handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) = 0;
};
