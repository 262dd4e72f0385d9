// LinkLiveness: when a server link is to be closed, from what its keep-alive knows at one of its checks:
//   - Silent: nothing came from the server for the ping time-out (a message, or bytes of one still arriving;
//     a ping answer nobody asked for does not count). While the link is not read because its frame waits
//     for memory, its silence is not judged: it is the client that does not listen.
//   - NotReading: a send to the server has waited the ping time-out without the server taking a byte of it:
//     whatever it sends, a server that reads nothing is closed (what waits for it would otherwise only grow).
//   - PeerGone: while its frame waits for memory, the link has ended under it (the server closed or reset
//     it, or a send to it failed): nothing more can come of it, so it is closed now rather than granted.
// (A frame that holds memory others wait for and falls behind is the frame budget's to find: FrameShares.)
// A pure policy: the facts and the time come in, a verdict goes out.
#pragma once

#include <chrono>

class LinkLiveness {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Alive, Silent, NotReading, PeerGone };

    struct Facts {
        Clock::time_point heard{};     // the last message, or bytes of an unfinished one
        bool sending = false;          // a send to the server is under way
        Clock::time_point sendTook{};  // when the server last took bytes of it (or it began)
        bool waitingForRoom = false;   // the link is not read: its frame waits for memory
        bool peerGone = false;         // the server closed or reset the link, or the sending ended
    };

    static Verdict judge(const Facts& facts, Clock::time_point now, std::chrono::seconds timeout);
};
