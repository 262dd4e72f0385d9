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
// A connection that logged in and then broke its stream (a frame that can never decode) puts its source over
// the line at once: it is refused for `perBrokenStream` more (each further break from it adds as much, up to
// `most`), and a login does not clear that part. So a peer that logs in only to send such frames and comes
// back at once costs the client one login per break and then a refused accept, not a login, a close and its
// lines without end; a good server whose stream broke once is taken again `perBrokenStream` later.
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
        Clock::duration perBrokenStream = std::chrono::seconds(5);
        size_t maxAddresses = 4096;
    };

    explicit SourcePenalties(const Rules& rules) : rules_(rules) {}

    // How much longer connections from the peer address `peer` are refused at `now` (zero: it may connect).
    Clock::duration refusedFor(const std::string& peer, Clock::time_point now) const;
    // A connection from `peer` ended at `now` before its login was answered.
    void failed(const std::string& peer, Clock::time_point now);
    // A connection from `peer` broke its stream at `now`: its source is refused from now on for a while.
    void brokeStream(const std::string& peer, Clock::time_point now);
    // A connection from `peer` was logged in: its source's penalty is cleared, but for what broken streams
    // earned it.
    void loggedIn(const std::string& peer);
    // Sources listed (with a penalty that may have run out).
    size_t listed() const { return until_.size(); }

private:
    struct Penalty {
        Clock::time_point until;  // when the source's penalty runs out
        Clock::time_point kept;   // ... the part of it broken streams earned, which a login leaves
    };
    // The source's entry, made (room made first) when it has none.
    Penalty& entryOf(const std::string& peer, Clock::time_point now);
    void makeRoom(Clock::time_point now);

    const Rules rules_;
    std::unordered_map<std::string, Penalty> until_;
};
