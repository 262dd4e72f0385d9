// DriverSink: where a server connection's protocol handler hands what is meant for the virtual host
// controller. The driver bridge implements it; tests supply recorders.
//
// Threading: tx from any thread (the connection's receive thread); handleBeforeStopUsingDevice and
// beforeStopUsingDevice on the main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "link/Message.h"

class DriverSink {
public:
    virtual ~DriverSink() = default;

    // Takes a server message meant for the driver. Ownership of `message` passes to the sink in every case.
    virtual void tx(MessagePtr message, uint16_t connectionId) = 0;
    // Called just before a stop-using request for the device is sent to its server.
    virtual void handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) = 0;
    // The same step for a caller that must not wait: `sendRequest` sends the stop-using request and is
    // called exactly once, at once or (when the sink has slow work to do first, such as unmounting a disk)
    // later on a thread of the sink's; it must stay safe to call after its caller is gone. The default
    // runs handleBeforeStopUsingDevice, then sendRequest.
    virtual void beforeStopUsingDevice(unsigned int address, uint16_t connectionId,
                                       std::function<void()> sendRequest) {
        handleBeforeStopUsingDevice(address, connectionId);
        sendRequest();
    }
};
