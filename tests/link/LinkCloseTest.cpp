// A link's close goes through its parts in one fixed order, each step once: nothing is read or timed once
// the link is shut, the threads are joined only after the socket is shut and the transmit side has ended
// (so none of them still waits for the peer or for room), the loop leaves before the handler it feeds goes,
// and the buffers go last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/LinkClose.h"

namespace {

// Records the steps in the order the close calls them.
class RecordingParts : public LinkClose::Parts {
public:
    std::vector<std::string> calls;

    void stopReading() override { calls.push_back("stop reading"); }
    void stopTimers() override { calls.push_back("stop timers"); }
    void shutTransport() override { calls.push_back("shut transport"); }
    void endTransmit() override { calls.push_back("end transmit"); }
    void joinThreads() override { calls.push_back("join"); }
    void leaveLoop() override { calls.push_back("leave loop"); }
    void stopHandler() override { calls.push_back("stop handler"); }
    void freeBuffers() override { calls.push_back("free buffers"); }
};

}  // namespace

TEST(LinkClose, RunsEachStepOnceInItsFixedOrder) {
    RecordingParts parts;
    LinkClose::run(parts);
    EXPECT_EQ(parts.calls, (std::vector<std::string>{"stop reading", "stop timers", "shut transport", "end transmit",
                                                      "join", "leave loop", "stop handler", "free buffers"}));
}
