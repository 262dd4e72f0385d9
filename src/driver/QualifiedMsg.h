// QualifiedMsg: one element of the driver bridge's transmit queue: a message and the connection it
// belongs to (hubConnectionId for messages that concern the driver itself). The holder owns `msg`.
#pragma once

#include <cstdint>

#include "link/Message.h"

struct QualifiedMsg {
    static constexpr uint16_t hubConnectionId = 0xFFFF;

    MSG_HEADER* msg = nullptr;
    uint16_t connectionId = 0;
};
