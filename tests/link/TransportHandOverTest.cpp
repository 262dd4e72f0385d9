#include <gtest/gtest.h>

#include <memory>

#include "foundation/LookupStateChangePayload.h"
#include "link/TCPTransport.h"
#include "link/TransportHandOver.h"

namespace {
int destroyed = 0;

class CountedTransport : public TCPTransport {
public:
    CountedTransport() : TCPTransport(-1, nullptr, "127.0.0.1", 7575, false) {}
    ~CountedTransport() override { ++destroyed; }
};

LookupStateChangePayload foundPayload() {
    return LookupStateChangePayload(std::make_shared<TransportHandOver>(std::make_unique<CountedTransport>()),
                                    nullptr, "SN1");
}
}  // namespace

TEST(TransportHandOver, TakenOnceAndFreedWhenNobodyTakesIt) {
    destroyed = 0;
    {
        LookupStateChangePayload sent = foundPayload();
        LookupStateChangePayload received(sent);  // the copy a handler gets
        std::unique_ptr<Transport> taken = received.transport->take();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->getPort(), 7575);
        EXPECT_EQ(sent.transport->take(), nullptr);  // another copy cannot take it again
        EXPECT_EQ(destroyed, 0);                     // the taker owns it now
    }
    EXPECT_EQ(destroyed, 1);
    {
        LookupStateChangePayload dropped = foundPayload();
        LookupStateChangePayload copy = dropped;
    }
    EXPECT_EQ(destroyed, 2);  // the last copy of an undelivered event frees the transport
}
