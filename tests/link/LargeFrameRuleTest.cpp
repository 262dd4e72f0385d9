// Where a frame's bytes are received: small frames and frames whose header is not known in the shared
// buffer, large frames of a type that may be large in a block of their own, the whole body at once. And the pool that keeps large blocks for the next frame: bounded, and empty
// once nothing used it for its idle time.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "link/LargeBlockPool.h"
#include "link/LargeFrameRule.h"

namespace {

using Place = LargeFrameRule::Place;
constexpr uint64_t MiB = 1 << 20;
constexpr size_t KiB = 1 << 10;

struct PlaceCase {
    const char* name;
    LargeFrameRule::Frame frame;
    Place place;
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
class LargeFramePlaces : public ::testing::TestWithParam<PlaceCase> {};

}  // namespace

TEST_P(LargeFramePlaces, FollowTheSizeAndTheHeader) {
    EXPECT_EQ(LargeFrameRule().place(GetParam().frame), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, LargeFramePlaces,
    ::testing::Values(PlaceCase{"SmallFrame", {64 * KiB, true, true}, Place::Shared},
                      PlaceCase{"AtTheKeptBuffer", {MiB, true, true}, Place::Shared},
                      PlaceCase{"JustOverTheKeptBuffer", {MiB + 1, true, true}, Place::Whole},
                      PlaceCase{"LargeHeaderNotKnown", {8 * MiB, false, true}, Place::Shared},
                      PlaceCase{"LargeNotAdmitted", {8 * MiB, true, false}, Place::Shared},
                      PlaceCase{"LargeAdmitted", {8 * MiB, true, true}, Place::Whole},
                      PlaceCase{"LargestAdmitted", {50 * MiB + 41, true, true}, Place::Whole}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(LargeBlockPoolTest, KeepsBoundedBlocksReusesTheClosestAndFreesThemWhenIdle) {
    using Clock = LargeBlockPool::Clock;
    const LargeBlockPool::Limits limits{2, 20 * MiB, size_t(MiB), std::chrono::seconds(25)};
    LargeBlockPool pool(limits);
    const Clock::time_point t0 = Clock::now();
    LargeBlock small = pool.take(2 * MiB, t0), large = pool.take(8 * MiB, t0), huge = pool.take(16 * MiB, t0);
    LargeBlock tiny = pool.take(64 * KiB, t0);
    unsigned char* const largeAt = large.data();
    const uint64_t keptSize = small.size() + large.size();  // what the heap gave them: at least what was asked
    EXPECT_GE(small.size(), 2 * MiB);
    pool.giveBack(std::move(tiny), t0);  // under smallestKept: freed
    pool.giveBack(std::move(small), t0);
    pool.giveBack(std::move(large), t0);
    pool.giveBack(std::move(huge), t0);  // a third block, and past the bytes: freed
    EXPECT_EQ(pool.keptBlocks(), 2u);
    EXPECT_EQ(pool.keptBytes(), keptSize);
    // The smallest that holds it, as it was.
    LargeBlock again = pool.take(8 * MiB, t0 + std::chrono::seconds(10));
    EXPECT_EQ(again.data(), largeAt);
    pool.giveBack(std::move(again), t0 + std::chrono::seconds(10));
    // Idle counts from the last use.
    EXPECT_EQ(pool.trimIdle(t0 + std::chrono::seconds(30)), 0u);
    EXPECT_EQ(pool.keptBlocks(), 2u);
    EXPECT_EQ(pool.trimIdle(t0 + std::chrono::seconds(35)), keptSize);
    EXPECT_EQ(pool.keptBlocks(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

// A kept block too small for the next frame is never grown in place of a new one (growing a heap block copies
// its stale bytes): it is freed and the block taken is fresh. A larger kept block serves a smaller frame
// whole, and comes back counted whole, from a message as from a block.
TEST(LargeBlockPoolTest, ABlockLargerThanAnyKeptOneIsFreshAndNoKeptBytesAreCopied) {
    LargeBlockPool pool(LargeBlockPool::Limits{4, 64 * MiB, size_t(MiB), std::chrono::seconds(20)});
    LargeBlock first = pool.take(MiB);
    ASSERT_TRUE(first);
    pool.giveBack(std::move(first));
    ASSERT_EQ(pool.keptBlocks(), 1u);

    LargeBlock larger = pool.take(3 * MiB);
    ASSERT_TRUE(larger);
    EXPECT_EQ(pool.counts().fresh, 2u);
    EXPECT_EQ(pool.counts().reused, 0u);
    EXPECT_EQ(pool.keptBlocks(), 0u);  // the smaller one freed before the new one was taken
    EXPECT_EQ(pool.keptBytes(), 0u);

    unsigned char* const largerAt = larger.data();
    const size_t largerSize = larger.size();
    pool.giveBack(std::move(larger));
    MessagePtr message = Message::fromBlock(pool.take(2 * MiB));  // a smaller frame in the larger block
    ASSERT_EQ(reinterpret_cast<unsigned char*>(message.get()), largerAt);
    EXPECT_EQ(pool.counts().reused, 1u);
    message->dataLen = uint32_t(2 * MiB - Message::headerSize);
    pool.giveBack(std::move(message));
    EXPECT_EQ(pool.keptBytes(), largerSize);
}
