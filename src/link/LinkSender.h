// LinkSender: one server connection's way in for USB data from the driver bridge, held by the bridge for as
// long as it sends to that connection (and by work that sends to the connection later, such as a
// stop-using request after a disk's unmount). A send goes straight to the connection: no lookup, no lock of the
// connection manager. The sender may outlive its connection: it then refuses every message (Gone).
//
// Ownership: shared (std::shared_ptr) between the connection and whoever sends through it.
// Threading: any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "link/Message.h"

class LinkSender {
public:
    enum class Result {
        Taken,   // the connection took the message (sent, queued, or freed because its link ended)
        NoRoom,  // its transmit queue stayed full for `roomWait`: the caller still holds the message
        Gone,    // the connection is gone: the caller still holds the message
    };

    virtual ~LinkSender() = default;

    // Offers USB data; never waits for the server longer than `roomWait`. `message` is moved from only when
    // Taken.
    virtual Result trySend(MessagePtr&& message, std::chrono::milliseconds roomWait) = 0;
    // Queues a control message (never waits); ownership passes in every case. False: dropped, because the
    // connection is gone or sends no more.
    virtual bool send(MessagePtr message) = 0;
    // The server's version from its login answer, as versionNumber(); false when the connection is gone.
    virtual bool serverVersion(uint32_t* version) = 0;
    // True once the connection is gone for good; a sender never comes back.
    virtual bool gone() const = 0;

    // A server version as one ordered number.
    static constexpr uint32_t versionNumber(uint8_t major, uint8_t minor, uint8_t revision) {
        return uint32_t(major) << 16 | uint32_t(minor) << 8 | revision;
    }
};
