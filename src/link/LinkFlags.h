// LinkFlags: the state that a connection shares with its transport: its id (for log lines), the stop
// request of the receive side, the end marks of both directions, the error flag and when bytes last
// arrived.
//
// Owned by the connection (Connection derives from it); the transport keeps a pointer. All fields are
// atomic: the close thread writes rxStop while the receive thread polls it; rxDone/txDone are written once
// by their threads and read by the other direction for logging decisions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class LinkFlags {
public:
    uint16_t connectionId = 0;
    std::atomic<bool> rxStop{false};
    std::atomic<bool> rxDone{false};
    std::atomic<bool> txDone{false};
    std::atomic<bool> error{false};

    // The receive side notes every arrival of bytes, also in the middle of a long message, so that a link
    // busy with one large message is not taken for a silent one.
    void noteArrival() { arrivedAt_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
    // When bytes last arrived (the clock's epoch when none have).
    std::chrono::steady_clock::time_point lastArrival() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(arrivedAt_.load()));
    }

private:
    std::atomic<std::chrono::steady_clock::rep> arrivedAt_{0};
};
