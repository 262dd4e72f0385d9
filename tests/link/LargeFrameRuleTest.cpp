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
    LargeBlockPool::Block small = pool.take(2 * MiB, t0), large = pool.take(8 * MiB, t0), huge = pool.take(16 * MiB, t0);
    LargeBlockPool::Block tiny = pool.take(64 * KiB, t0);
    unsigned char* const largeAt = large.get();
    pool.giveBack(std::move(tiny), 64 * KiB, t0);  // under smallestKept: freed
    pool.giveBack(std::move(small), 2 * MiB, t0);
    pool.giveBack(std::move(large), 8 * MiB, t0);
    pool.giveBack(std::move(huge), 16 * MiB, t0);  // a third block, and past the bytes: freed
    EXPECT_EQ(pool.keptBlocks(), 2u);
    EXPECT_EQ(pool.keptBytes(), 10 * MiB);
    // The smallest that holds it, as it was.
    LargeBlockPool::Block again = pool.take(8 * MiB, t0 + std::chrono::seconds(10));
    EXPECT_EQ(again.get(), largeAt);
    pool.giveBack(std::move(again), 8 * MiB, t0 + std::chrono::seconds(10));
    // Idle counts from the last use.
    EXPECT_EQ(pool.trimIdle(t0 + std::chrono::seconds(30)), 0u);
    EXPECT_EQ(pool.keptBlocks(), 2u);
    EXPECT_EQ(pool.trimIdle(t0 + std::chrono::seconds(35)), 10 * MiB);
    EXPECT_EQ(pool.keptBlocks(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}
