// LinkLiveness: when a server link is to be closed, from what its keep-alive knows at one of its checks:
//   - Silent: nothing came from the server for the ping time-out (a message, or bytes of one still arriving;
//     a ping answer nobody asked for does not count). While the link is not read because its frame waits
//     for memory, its silence is not judged: it is the client that does not listen.
//   - NotReading: a send to the server has waited the ping time-out without the server taking a byte of it:
//     whatever it sends, a server that reads nothing is closed (what waits for it would otherwise only grow).
//   - HoldsItsShare: for the ping time-out, its frame has waited for more than its share of the memory for
//     partly received frames, or has held at least its share while another link's frame waited for memory:
//     it gives its share back to the other links.
// A pure policy: the facts and the time come in, a verdict goes out.
#pragma once

#include <chrono>

class LinkLiveness {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Alive, Silent, NotReading, HoldsItsShare };

    struct Facts {
        Clock::time_point heard{};        // the last message, or bytes of an unfinished one
        bool sending = false;             // a send to the server is under way
        Clock::time_point sendTook{};     // when the server last took bytes of it (or it began)
        bool waitingForRoom = false;      // the link is not read: its frame waits for memory
        bool atShare = false;             // it holds its share (SharedFrameBudget::Account::Wait)
        Clock::time_point atShareSince{};
    };

    static Verdict judge(const Facts& facts, Clock::time_point now, std::chrono::seconds timeout);
};
