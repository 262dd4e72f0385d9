// The bound of a socket's send queue: it proves room only from a kernel reading plus what was sent since.
#include <gtest/gtest.h>

#include "link/SendQueueBound.h"

TEST(SendQueueBound, ProvesRoomOnlyFromAReadingPlusEverythingSentSince) {
    SendQueueBound bound;
    EXPECT_FALSE(bound.surelyFits(1, 1u << 30)) << "no reading yet: the kernel must be asked";

    bound.noteSent(1000);                                // before the reading: in the kernel's count
    const uint64_t before = bound.sentSoFar();
    bound.noteSent(500);                                 // overlaps the reading: counted twice, bound only larger
    bound.noteKernelReading(1500, before);
    // bound = 1500 + 500 = 2000; (2000 + bytes) * 2 must fit the buffer.
    struct Case {
        size_t bytes, sendBuffer;
        bool fits;
    } cases[] = {{0, 4000, true}, {1, 4000, false}, {48, 4096, true}, {49, 4096, false}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(bound.surelyFits(c.bytes, c.sendBuffer), c.fits) << c.bytes << " in " << c.sendBuffer;

    bound.noteSent(1000);  // bound 3000
    EXPECT_FALSE(bound.surelyFits(0, 5999));
    EXPECT_TRUE(bound.surelyFits(0, 6000));

    bound.noteKernelReading(0, bound.sentSoFar());  // the peer read everything
    EXPECT_TRUE(bound.surelyFits(3000, 6000));
}
