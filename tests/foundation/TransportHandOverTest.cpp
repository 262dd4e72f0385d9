#include <gtest/gtest.h>

#include "foundation/LookupStateChangePayload.h"

namespace {
int destroyed = 0;
Transport* fakeTransport() { return reinterpret_cast<Transport*>(new int(7)); }
void destroyFake(Transport* transport) {
    ++destroyed;
    delete reinterpret_cast<int*>(transport);
}
}  // namespace

TEST(TransportHandOver, TakenOnceAndFreedWhenNobodyTakesIt) {
    destroyed = 0;
    {
        LookupStateChangePayload sent;
        sent.handOver(fakeTransport(), destroyFake);
        LookupStateChangePayload received(sent);  // the copy a handler gets
        Transport* taken = received.takeTransport();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(sent.takeTransport(), nullptr);  // another copy cannot take it again
        destroyFake(taken);                        // the taker owns it
    }
    EXPECT_EQ(destroyed, 1);
    {
        LookupStateChangePayload dropped;
        dropped.handOver(fakeTransport(), destroyFake);
        LookupStateChangePayload copy = dropped;
    }
    EXPECT_EQ(destroyed, 2);  // the last copy of an undelivered event frees the transport
}
