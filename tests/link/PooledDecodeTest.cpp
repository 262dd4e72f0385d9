// A large LZ4 message is decoded into a block of the large-block pool, whole and byte for byte, and once it
// has gone out its block serves the next one; small messages, bodies that do not decode and a missing pool
// leave the pool as it was. An encoded frame, however it was made, decodes the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <lz4.h>

#include "link/EncodedFrame.h"
#include "link/LargeBlockPool.h"
#include "link/MessageFields.h"
#include "link/PooledDecode.h"

namespace {

constexpr size_t MiB = 1 << 20;

// A USB answer (type 19) of `total` bytes: a header, then data patterned by `seed` (runs of one byte, so
// that LZ4 shrinks it, but no two answers alike).
std::vector<unsigned char> answerOf(size_t total, unsigned seed) {
    std::vector<unsigned char> message(total, 0);
    message[0] = 19;
    MessageFields::writeU32(message.data() + 29, uint32_t(total - Message::headerSize));
    for (size_t i = Message::headerSize; i < total; ++i) message[i] = uint8_t((i / 4096) * 31 + seed);
    return message;
}

// Its LZ4 frame: the prefix's two sizes and the compressed body.
struct Lz4Frame {
    FramePrefix prefix;
    std::vector<unsigned char> body;
};
Lz4Frame lz4FrameOf(const std::vector<unsigned char>& message) {
    Lz4Frame frame;
    frame.body.resize(size_t(LZ4_compressBound(int(message.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(message.data()),
                                       reinterpret_cast<char*>(frame.body.data()), int(message.size()),
                                       int(frame.body.size()));
    frame.body.resize(size_t(n));
    frame.prefix.compressedSize = uint32_t(n);
    frame.prefix.uncompressedSize = uint32_t(message.size());
    return frame;
}

bool sameBytes(const MessagePtr& message, const std::vector<unsigned char>& expected) {
    return message && Message::totalSize(message) == expected.size() &&
           std::memcmp(message.get(), expected.data(), expected.size()) == 0;
}

struct DecodeCase {
    const char* name;
    size_t total;       // the message's bytes
    bool pool;          // a pool is handed in
    bool corrupt;       // the body's last bytes are cut off
    bool fromPool;      // the message's block is the pool's
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
class PooledDecodes : public ::testing::TestWithParam<DecodeCase> {};

}  // namespace

// Each case decodes twice, the first message going back to the pool in between (as the driver's send does):
// a large one lands in the first one's block, whose stale bytes are all overwritten.
TEST_P(PooledDecodes, GiveTheWholeMessageAndReuseTheLastOnesBlock) {
    const DecodeCase& c = GetParam();
    LargeBlockPool pool;
    LargeBlockPool* const handedIn = c.pool ? &pool : nullptr;
    const unsigned char* firstBlock = nullptr;
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("answer " + std::to_string(seed));
        const std::vector<unsigned char> message = answerOf(c.total, seed);
        Lz4Frame frame = lz4FrameOf(message);
        ASSERT_LT(frame.body.size(), message.size() / 4);  // LZ4 shrank it: the decode does the work
        if (c.corrupt) frame.body.resize(frame.body.size() - 5);
        if (c.corrupt) frame.prefix.compressedSize -= 5;
        const LargeBlockPool::Counts before = pool.counts();
        FrameStatus status = FrameStatus::Ok;
        int lz4Result = 0;
        MessagePtr decoded = PooledDecode::decode(frame.prefix, frame.body.data(), handedIn, &status, &lz4Result);
        const LargeBlockPool::Counts after = pool.counts();
        const uint64_t taken = after.reused + after.fresh - before.reused - before.fresh;
        if (c.corrupt) {
            EXPECT_FALSE(decoded);
            EXPECT_NE(status, FrameStatus::Ok);
            // A block taken for it is back in the pool, not lost.
            EXPECT_EQ(pool.keptBlocks(), taken);
            continue;
        }
        ASSERT_EQ(status, FrameStatus::Ok);
        EXPECT_TRUE(sameBytes(decoded, message));
        EXPECT_EQ(taken, c.fromPool ? 1u : 0u);
        if (c.fromPool && seed == 1) {
            EXPECT_EQ(after.fresh, 1u);  // the pool was empty
        }
        if (c.fromPool && seed == 2) {
            EXPECT_EQ(after.reused, 1u);
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(decoded.get()), firstBlock);  // the same pages
        }
        firstBlock = reinterpret_cast<const unsigned char*>(decoded.get());
        if (handedIn) pool.giveBack(std::move(decoded));  // it went out (without a pool: freed)
        EXPECT_EQ(pool.keptBlocks(), c.fromPool ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PooledDecodes,
    ::testing::Values(DecodeCase{"Large", 8 * MiB, true, false, true},
                      DecodeCase{"Largest", FrameReader::maxFrameSize, true, false, true},
                      DecodeCase{"AtThePoolsSmallest", LargeBlockPool::programLimits.smallestKept, true, false, true},
                      DecodeCase{"UnderThePoolsSmallest", LargeBlockPool::programLimits.smallestKept - 1, true, false,
                                 false},
                      DecodeCase{"LargeWithoutAPool", 8 * MiB, false, false, false},
                      DecodeCase{"LargeCorrupt", 8 * MiB, true, true, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// An encoded frame decodes into its pool's blocks whether it was copied out of a shared buffer or made in a
// block of its own.
TEST(PooledDecodeTest, AnEncodedFrameDecodesIntoItsPoolsBlock) {
    const std::vector<unsigned char> message = answerOf(4 * MiB, 7);
    const Lz4Frame frame = lz4FrameOf(message);
    for (bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "made in a block of its own" : "copied");
        LargeBlockPool pool;
        LargeBlock warm = pool.take(message.size());  // a block the last large answer left
        const unsigned char* const warmAt = warm.data();
        pool.giveBack(std::move(warm));
        EncodedFramePtr encoded;
        if (adopted) {
            LargeBlock own = LargeBlock::allocate(EncodedFrame::bodyOffset() + frame.body.size());
            ASSERT_TRUE(own);
            std::memcpy(own.data() + EncodedFrame::bodyOffset(), frame.body.data(), frame.body.size());
            encoded = EncodedFrame::adopt(frame.prefix, std::move(own), &pool);
        } else {
            encoded = EncodedFrame::copyOf(frame.prefix, frame.body.data(), &pool);
        }
        ASSERT_TRUE(encoded);
        FrameStatus status = FrameStatus::Corrupt;
        MessagePtr decoded = encoded->decode(&status, nullptr);
        ASSERT_EQ(status, FrameStatus::Ok);
        EXPECT_TRUE(sameBytes(decoded, message));
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(decoded.get()), warmAt);
        EXPECT_EQ(pool.keptBlocks(), 0u);
    }
}
