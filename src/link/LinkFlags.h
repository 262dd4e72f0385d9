// LinkFlags: the state that a connection shares with its transport: its id (for log lines), the stop
// request of the receive side, the end marks of both directions, the error flag, when bytes of an unfinished
// message last arrived, and whether a send to the peer is under way and when the peer last took bytes of it.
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

    // The receive side notes the arrival of bytes of a message not yet whole, so that a link busy with one
    // large message is not taken for a silent one (whole messages the connection notes itself).
    void noteArrival() { arrivedAt_.store(now()); }
    // When such bytes last arrived (the clock's epoch when none have).
    std::chrono::steady_clock::time_point lastArrival() const { return at(arrivedAt_.load()); }

    // The send side notes a send to the peer as it begins, each time the peer takes bytes of it, and its end:
    // a send that waits long without progress is a peer that does not read.
    void noteSendProgress() { sendTookAt_.store(now()); }
    void noteSendEnded() { sendTookAt_.store(0); }
    // True while a send is under way; *took: when it began or the peer last took bytes of it.
    bool sendUnderWay(std::chrono::steady_clock::time_point* took) const {
        const auto rep = sendTookAt_.load();
        *took = at(rep);
        return rep != 0;
    }

private:
    using Rep = std::chrono::steady_clock::rep;
    static Rep now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    static std::chrono::steady_clock::time_point at(Rep rep) {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(rep));
    }

    std::atomic<Rep> arrivedAt_{0};
    std::atomic<Rep> sendTookAt_{0};  // 0: no send under way
};
