// The hand-off of requests to the main thread: the owner's requests go ahead of every other user's that wait,
// and other users' requests still all run once the owner's are answered.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <memory>
#include <vector>

#include <unistd.h>

#include "ipc/RequestHandOff.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
SyncClass::Answer textAnswer(const wxString& text) {
    SyncClass::Answer answer;
    answer.text = text;
    return answer;
}
}  // namespace

TEST(RequestHandOff, TheOwnersRequestsGoAheadOfOtherUsersWaitingOnes) {
    testsupport::ensureApp();
    testsupport::pumpPending();
    std::vector<std::string> order;  // main thread only
    RequestHandOff handOff([&](const wxString& request, const RequestOrigin&) {
        order.push_back(request.ToStdString());
        return textAnswer("done " + request);
    },
                           [](const std::shared_ptr<ListenFor>&) {});
    const RequestOrigin other = RequestOrigin::peer(::geteuid() + 4242), owner = RequestOrigin::peer(::geteuid());
    struct Sent {
        std::string request;
        RequestOrigin origin;
    };
    const std::vector<Sent> sent = {{"other 1", other},          {"pipe 2", RequestOrigin::unknown()},
                                    {"other 3", other},          {"owner 4", owner},
                                    {"other 5", other},          {"root 6", RequestOrigin::peer(0)}};
    std::vector<std::future<std::string>> answers;
    for (const Sent& s : sent) {
        answers.push_back(std::async(std::launch::async, [&handOff, s] {
            SyncClass::Answer answer;
            const auto result = handOff.handOver(s.request, s.origin, 20s, &answer);
            return result == RequestHandOff::Result::Answered ? answer.text.ToStdString() : std::string("none");
        }));
        // Each is handed over before the next, so the main thread (not pumped meanwhile) finds them queued in
        // this order.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (handOff.pendingRequests() < answers.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(handOff.pendingRequests(), answers.size());
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return order.size() == sent.size(); }, 20s)) << order.size();
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(answers[i].get(), "done " + sent[i].request);
    EXPECT_EQ(order, (std::vector<std::string>{"owner 4", "root 6", "other 1", "pipe 2", "other 3", "other 5"}));
}
