// ProtocolHandler: the server-message side of one logged-in connection.
//
// Minimal form: it takes every message that the connection does not handle itself, counts it by type
// and releases it; the device list, requests and driver hand-over build on this class later. Created on
// the main thread by the connection's protocol-bind hand-over (event 92), deleted by the connection's
// close sequence after waitForShutdown().
// Threading: handleMsg() runs on the connection's receive thread; the rest on the main or close thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>

#include "link/Message.h"

class Connection;
class ClientDriver;

class ProtocolHandler {
public:
    ProtocolHandler(Connection* connection, ClientDriver** clientDriver);
    ~ProtocolHandler();

    // Takes ownership of `message`; nullptr is the stop mark that ends the handler.
    void handleMsg(MSG_HEADER* message);
    // Binds / unbinds the handler's bus events (main thread). None yet.
    void bindEvents();
    void unbindEvents();
    // Waits until the stop mark was taken, at most `timeout`; true when stopped.
    bool waitForShutdown(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Messages of `type` taken so far.
    unsigned long receivedCount(uint8_t type) const { return received_[type].load(); }

private:
    Connection* connection_;      // not owned
    ClientDriver** clientDriver_;  // not owned
    std::atomic<bool> stopped_{false};
    std::array<std::atomic<unsigned long>, 256> received_{};
};
