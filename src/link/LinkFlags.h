// LinkFlags: the state that a connection shares with its transport: its id (for log lines), the stop
// request of the receive side, the end marks of both directions and the error flag.
//
// Owned by the connection (Connection derives from it); the transport keeps a pointer. All fields are
// atomic: the close thread writes rxStop while the receive thread polls it; rxDone/txDone are written once
// by their threads and read by the other direction for logging decisions.
#pragma once

#include <atomic>
#include <cstdint>

class LinkFlags {
public:
    uint16_t connectionId = 0;
    std::atomic<bool> rxStop{false};
    std::atomic<bool> rxDone{false};
    std::atomic<bool> txDone{false};
    std::atomic<bool> error{false};
};
