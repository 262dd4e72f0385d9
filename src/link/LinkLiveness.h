// LinkLiveness: when a server link is to be closed, from what its keep-alive knows at one of its checks:
//   - Silent: nothing came from the server for the ping time-out (a message, or bytes of one still arriving;
//     a ping answer nobody asked for does not count). While the link is not read because its frame waits
//     for memory, its silence is not judged: it is the client that does not listen.
//   - NotReading: a send to the server has waited the ping time-out without the server taking a byte of it:
//     whatever it sends, a server that reads nothing is closed (what waits for it would otherwise only grow).
//   - HoldsWithoutProgress: for the ping time-out, its frame has held memory for partly received frames that
//     another link's frame waits for, without coming on (FrameShares): it gives that memory back. A link
//     that waits for memory is never closed for it: it waits because others hold.
// A pure policy: the facts and the time come in, a verdict goes out.
#pragma once

#include <chrono>

class LinkLiveness {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Alive, Silent, NotReading, HoldsWithoutProgress };

    struct Facts {
        Clock::time_point heard{};        // the last message, or bytes of an unfinished one
        bool sending = false;             // a send to the server is under way
        Clock::time_point sendTook{};     // when the server last took bytes of it (or it began)
        bool waitingForRoom = false;      // the link is not read: its frame waits for memory
        bool inTheWay = false;            // it holds what others wait for (SharedFrameBudget::Account::Wait)
        Clock::time_point inTheWaySince{};  // since its last progress
    };

    static Verdict judge(const Facts& facts, Clock::time_point now, std::chrono::seconds timeout);
};
