// QualifiedMsg: one record of the driver bridge's transmit queue. Most carry a message and the connection it
// belongs to (hubConnectionId for messages that concern the driver itself); a FlushPending record carries
// none and tells the transmit thread to finish a send the data-path loop began (see driver/DATA-PATH.md).
// A value, moved (never copied) through the queue: it owns `msg` and frees it when it goes.
#pragma once

#include <cstdint>

#include "link/Message.h"

struct QualifiedMsg {
    static constexpr uint16_t hubConnectionId = 0xFFFF;
    enum class Kind : uint8_t {
        Message,       // `msg` goes to the driver
        FlushPending,  // no message: the rest of the loop's last send goes out (transmit thread)
    };

    MessagePtr msg;
    uint16_t connectionId = 0;
    Kind kind = Kind::Message;
    bool inBulkLane = false;  // queued in the bulk lane of the transmit queue (ClientDriver::handTx)

    static QualifiedMsg flushPending() { return QualifiedMsg{nullptr, hubConnectionId, Kind::FlushPending}; }
};
