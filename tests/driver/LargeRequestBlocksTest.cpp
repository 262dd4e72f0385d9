// The blocks large driver messages are received into: from the pool, handed over as the message itself, back in
// the pool once the message went out, and freed once large messages stop (the pool's trim, the time passed in).
#include <gtest/gtest.h>

#include <cstring>

#include "driver/LargeRequestBlocks.h"

namespace {
constexpr size_t MiB = size_t(1) << 20;
}

TEST(LargeRequestBlocks, ALargeMessageIsItsBlockAndItsMemoryReturnsOnceIdle) {
    using Clock = LargeBlockPool::Clock;
    const LargeBlockPool::Limits limits{4, 64 * MiB, MiB, std::chrono::seconds(20)};
    LargeBlockPool pool(limits);
    LargeRequestBlocks blocks(&pool);
    EXPECT_EQ(blocks.blockFor(512 * 1024), nullptr);  // small: the receive buffer takes it
    EXPECT_EQ(blocks.takeFilled(), nullptr);
    unsigned char* block = blocks.blockFor(50000033);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, Message::headerSize);
    block[0] = 7;
    const uint32_t dataLen = 50000000;
    std::memcpy(block + 29, &dataLen, sizeof dataLen);  // as the driver wrote it
    EXPECT_EQ(blocks.takeFilled(), nullptr);  // not filled yet
    blocks.blockFilled();
    MessagePtr message = blocks.takeFilled();
    ASSERT_EQ(reinterpret_cast<unsigned char*>(message.get()), block);  // no copy: the block is the message
    EXPECT_EQ(message->type, 7);
    EXPECT_EQ(blocks.takeFilled(), nullptr);
    // Sent on its link, the message's block goes back to the pool, and the next large message reuses it.
    const Clock::time_point sent = Clock::now();
    pool.giveBack(std::move(message), sent);
    // Counted with what the heap gave it (its pages' rounding at most).
    const uint64_t kept = pool.keptBytes();
    EXPECT_GE(kept, 50000033u);
    EXPECT_LT(kept, 50000033u + 64 * 1024);
    EXPECT_EQ(blocks.blockFor(50000033), block);
    // A channel closed in the middle of a message gives its block back too.
    blocks.drop();
    const Clock::time_point lastUse = Clock::now();
    EXPECT_EQ(pool.keptBlocks(), 1u);
    EXPECT_EQ(pool.trimIdle(lastUse + limits.idle - std::chrono::seconds(1)), 0u);
    EXPECT_EQ(pool.trimIdle(lastUse + limits.idle), kept);
    EXPECT_EQ(pool.keptBytes(), 0u);
}
