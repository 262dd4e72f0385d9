// SourcePenalties: how long a listener refuses a peer address whose connections end before they log in.
//
// Each connection from an address that ends before its login is answered adds `perFailure` to the
// address's penalty, which runs down in real time and never stands above `most`; while the penalty is over
// `refuseAbove`, new connections from that address are refused at once (no connection, no thread is made for
// them). A peer that connects and closes without end is so held to about one connection per `perFailure`
// after a first burst of about refuseAbove / perFailure; a server that retries now and then (less often
// than once per `perFailure`) is never held back, and a login from the address clears its penalty.
// Addresses are counted by their source (PeerSource): the addresses of one IPv6 /64 prefix share one
// penalty, so a peer cannot start afresh from the next address of its block.
//
// Memory: at most `maxAddresses` addresses are listed; when full, the penalties that have run out make room,
// else the one nearest its end.
// Threading: none of its own; its owner holds a lock around every call.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

class SourcePenalties {
public:
    using Clock = std::chrono::steady_clock;
    struct Rules {
        Clock::duration perFailure = std::chrono::seconds(1);
        Clock::duration refuseAbove = std::chrono::seconds(5);
        Clock::duration most = std::chrono::seconds(30);
        size_t maxAddresses = 4096;
    };

    explicit SourcePenalties(const Rules& rules) : rules_(rules) {}

    // How much longer connections from the peer address `peer` are refused at `now` (zero: it may connect).
    Clock::duration refusedFor(const std::string& peer, Clock::time_point now) const;
    // A connection from `peer` ended at `now` before its login was answered.
    void failed(const std::string& peer, Clock::time_point now);
    // A connection from `peer` was logged in: its source's penalty is cleared.
    void loggedIn(const std::string& peer);
    // Sources listed (with a penalty that may have run out).
    size_t listed() const { return until_.size(); }

private:
    void makeRoom(Clock::time_point now);

    const Rules rules_;
    std::unordered_map<std::string, Clock::time_point> until_;  // when each source's penalty runs out
};
