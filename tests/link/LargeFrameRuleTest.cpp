// Where a frame's bytes are received: small frames and frames whose header is not known in the shared
// buffer, large frames of a type that may be large in a block of their own, whole while the budget allows it,
// else growing with what came. And the pool that keeps large blocks for the next frame: bounded, and empty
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

struct SizeCase {
    const char* name;
    Place place;
    uint64_t body;
    size_t held, now;
    size_t size;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
class LargeFrameBlockSizes : public ::testing::TestWithParam<SizeCase> {};

}  // namespace

TEST_P(LargeFramePlaces, FollowTheSizeTheHeaderAndTheBudget) {
    EXPECT_EQ(LargeFrameRule().place(GetParam().frame), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, LargeFramePlaces,
    ::testing::Values(PlaceCase{"SmallFrame", {64 * KiB, true, true, false}, Place::Shared},
                      PlaceCase{"AtTheKeptBuffer", {MiB, true, true, false}, Place::Shared},
                      PlaceCase{"LargeHeaderNotKnown", {8 * MiB, false, true, false}, Place::Shared},
                      PlaceCase{"LargeNotAdmitted", {8 * MiB, true, false, false}, Place::Shared},
                      PlaceCase{"LargeAdmitted", {8 * MiB, true, true, false}, Place::Whole},
                      PlaceCase{"LargestAdmitted", {50 * MiB + 41, true, true, false}, Place::Whole},
                      PlaceCase{"LargeWholeRefused", {8 * MiB, true, true, true}, Place::Growing},
                      PlaceCase{"SmallWholeRefused", {64 * KiB, true, true, true}, Place::Shared}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST_P(LargeFrameBlockSizes, AreTheWholeBodyOrGrowWithWhatCame) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(LargeFrameRule().blockSize(c.place, c.body, c.held, c.now), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, LargeFrameBlockSizes,
    ::testing::Values(SizeCase{"WholeAtOnce", Place::Whole, 8 * MiB, 1000, 0, 8 * MiB},
                      SizeCase{"WholeStays", Place::Whole, 8 * MiB, 5 * MiB, 8 * MiB, 8 * MiB},
                      SizeCase{"GrowingFromLittleByOneReceive", Place::Growing, 8 * MiB, 1000, 0, 1000 + 64 * KiB},
                      SizeCase{"GrowingAsMuchAgainAsHeld", Place::Growing, 8 * MiB, 2 * MiB, 2 * MiB, 4 * MiB},
                      SizeCase{"GrowingNeverBeyondTheBody", Place::Growing, 5 * MiB, 3 * MiB, 3 * MiB, 5 * MiB},
                      SizeCase{"GrowingWithRoomLeftStays", Place::Growing, 8 * MiB, 2 * MiB, 3 * MiB, 3 * MiB}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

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
