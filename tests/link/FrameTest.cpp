// The frame format as pure encode/decode: compression choice, size limits, malformed frames.
#include <gtest/gtest.h>

#include <lz4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "link/FrameReader.h"
#include "link/FrameWriter.h"
#include "link/MessageFields.h"

namespace {
// A message of `total` bytes (header included) whose data is compressible text or random bytes.
MessagePtr messageOfSize(uint32_t total, bool random = false) {
    // Allocates total - 33 data bytes so that header plus data come to exactly total; for example,
    // 384 gives 351 data bytes. Total must be at least 33, because the unsigned subtraction would
    // otherwise wrap, and the headerOnly case uses exactly 33, which gives no data.
    MessagePtr message(Message::allocate(MSG_CTRL_TRANSFER, total - 33));
    unsigned char* data = Message::data(message.get());
    // The fixed seed makes the random bytes identical on every run, while the other branch repeats
    // the pattern abcd, which LZ4 can shrink.
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < total - 33; ++i) data[i] = random ? uint8_t(rng()) : uint8_t('a' + i % 4);
    return message;
}

// Encodes with a fresh FrameWriter, which fills frame and reports the bytes used; the vector is
// then cut to that length, so the result is exactly the prefix plus the body. A failed encode is
// recorded as a test failure but still returns.
std::vector<unsigned char> frameOf(const MSG_HEADER* message, uint32_t limit, bool* compressed) {
    FrameWriter writer;
    std::vector<unsigned char> frame;
    uint32_t length = 0;
    EXPECT_TRUE(writer.encode(message, limit, &frame, &length, compressed));
    frame.resize(length);
    return frame;
}

// Builds the 8-byte prefix with the compressed size in bytes 0 to 3 and the uncompressed size in
// bytes 4 to 7. A compressed size of 0 is what these tests treat as a raw body.
std::vector<unsigned char> prefix(uint32_t compressedSize, uint32_t uncompressedSize) {
    std::vector<unsigned char> bytes(8);
    MessageFields::writeU32(bytes.data(), compressedSize);
    MessageFields::writeU32(bytes.data() + 4, uncompressedSize);
    return bytes;
}
}  // namespace

struct CompressionCase {
    const char* name;
    uint32_t total;
    // Signed so that -1 can be listed; the test casts it to uint32_t, which turns it into
    // 0xFFFFFFFF, above any message size here.
    int32_t limit;
    bool random;
    bool compressed;
};
static void PrintTo(const CompressionCase& c, std::ostream* out) { *out << c.name; }

class CompressionChoice : public ::testing::TestWithParam<CompressionCase> {};

// The memcmp covers all of total, so the header as well as the data must come back byte for byte
// after a decode that consumes the whole frame.
TEST_P(CompressionChoice, RawOrLz4AsTheLimitSays) {
    const CompressionCase& c = GetParam();
    MessagePtr message = messageOfSize(c.total, c.random);
    bool compressed = false;
    std::vector<unsigned char> frame = frameOf(message.get(), uint32_t(c.limit), &compressed);
    EXPECT_EQ(compressed, c.compressed);
    FramePrefix head = FrameReader::parsePrefix(frame.data());
    EXPECT_EQ(head.uncompressedSize, c.total);
    // A raw frame carries compressed size 0, so this is nonzero exactly when the writer chose LZ4.
    EXPECT_EQ(head.compressedSize != 0, c.compressed);
    EXPECT_EQ(frame.size(), 8 + head.bodyLength());
    FrameReader reader;
    size_t consumed = 0;
    FrameStatus status;
    MessagePtr back(reader.parseFrame(frame.data(), frame.size(), &consumed, &status));
    ASSERT_TRUE(back) << int(status);
    EXPECT_EQ(consumed, frame.size());
    EXPECT_EQ(std::memcmp(back.get(), message.get(), c.total), 0);
}

// The boundary cases show that the limit is inclusive: 384 bytes against a limit of 384 stays raw,
// and 385 is compressed. Random data of 16384 bytes is expected raw even though it is over the
// limit. A limit of 0 compresses even 200 bytes.
INSTANTIATE_TEST_SUITE_P(
    MessageSizes, CompressionChoice,
    ::testing::Values(CompressionCase{"atLimitRaw", 384, 384, false, false},
                      CompressionCase{"underLimitRaw", 383, 384, false, false},
                      CompressionCase{"overLimitCompressed", 385, 384, false, true},
                      CompressionCase{"incompressibleRaw", 16384, 384, true, false},
                      CompressionCase{"limitZeroCompressesAll", 200, 0, false, true},
                      CompressionCase{"negativeLimitCompressesNothing", 16384, -1, false, false},
                      CompressionCase{"headerOnly", 33, 384, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The size limit applies to the whole message: exactly maxFrameSize encodes, and one byte more is
// refused. The 384 only affects the compression choice.
TEST(FrameWriterTest, LimitIsInclusive) {
    FrameWriter writer;
    std::vector<unsigned char> frame;
    uint32_t length = 0;
    MessagePtr atLimit = messageOfSize(FrameReader::maxFrameSize);
    EXPECT_TRUE(writer.encode(atLimit.get(), 384, &frame, &length));
    // Frees the first large message before allocating the second, so that two of that size are
    // never held at once.
    atLimit.reset();
    MessagePtr overLimit = messageOfSize(FrameReader::maxFrameSize + 1);
    EXPECT_FALSE(writer.encode(overLimit.get(), 384, &frame, &length));
}

struct MalformedCase {
    const char* name;
    std::vector<unsigned char> bytes;
    FrameStatus status;
};
static void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

namespace {
// Takes a by value, appends b, and returns it, so the caller's vector is left unchanged.
std::vector<unsigned char> concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the claimed data length at offset 29, which is the last four bytes of the 33-byte header.
// A buffer shorter than 33 gets no field. For example, rawMessage(40, 7) is consistent, with 33 +
// 7 = 40, while a claim of 100 or 1 disagrees with the body.
std::vector<unsigned char> rawMessage(uint32_t total, uint32_t claimedDataLen) {
    std::vector<unsigned char> bytes(total, 0);
    if (total >= 33) MessageFields::writeU32(bytes.data() + 29, claimedDataLen);
    return bytes;
}

// Compresses into a block of LZ4_compressBound size and then trims it to the n bytes LZ4 actually
// wrote.
std::vector<unsigned char> lz4Of(const std::vector<unsigned char>& source) {
    std::vector<unsigned char> block(LZ4_compressBound(int(source.size())));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(source.data()), reinterpret_cast<char*>(block.data()),
                                 int(source.size()), int(block.size()));
    block.resize(size_t(n));
    return block;
}

std::vector<MalformedCase> malformedCases() {
    // One past the largest accepted frame, so either size field set to this must be refused.
    const uint32_t over = FrameReader::maxFrameSize + 1;
    // Sixty-four 0xFF bytes, matching the compressed size of 64 that the garbage cases announce;
    // fortyBytes is a consistent 33 + 7 raw message.
    std::vector<unsigned char> garbage(64, 0xFF);
    std::vector<unsigned char> fortyBytes = rawMessage(40, 7);
    // Each case pairs bytes with the expected refusal. An uncompressed size of 20 is below the
    // 33-byte header. A dataLen of 0xFFFFFFF0 plus 33 exceeds 2^32. lz4DecodesShort yields 40
    // bytes where 60 were announced. In the last LZ4 case the header claims 9 data bytes but holds
    // 7. Three bytes cannot hold the 8-byte prefix, and 39 of 40 body bytes are incomplete, so
    // both ask for more.
    return {
        {"compressedOverLimit", prefix(over, 40), FrameStatus::Corrupt},
        {"uncompressedOverLimit", prefix(0, over), FrameStatus::Corrupt},
        {"bothZero", prefix(0, 0), FrameStatus::Corrupt},
        {"shorterThanHeader", concat(prefix(0, 20), std::vector<unsigned char>(20)), FrameStatus::Corrupt},
        {"dataLenLongerThanBody", concat(prefix(0, 40), rawMessage(40, 100)), FrameStatus::Corrupt},
        {"dataLenShorterThanBody", concat(prefix(0, 40), rawMessage(40, 1)), FrameStatus::Corrupt},
        {"dataLenHuge", concat(prefix(0, 40), rawMessage(40, 0xFFFFFFF0u)), FrameStatus::Corrupt},
        {"lz4Garbage", concat(prefix(64, 100), garbage), FrameStatus::DecompressError},
        {"lz4DecodesShort", concat(prefix(uint32_t(lz4Of(fortyBytes).size()), 60), lz4Of(fortyBytes)),
         FrameStatus::Corrupt},
        {"lz4DecodedDataLenDisagrees", concat(prefix(uint32_t(lz4Of(rawMessage(40, 9)).size()), 40), lz4Of(rawMessage(40, 9))),
         FrameStatus::Corrupt},
        // LZ4 decodes at most 255 bytes per byte: a larger announcement is refused before anything of its
        // size is allocated (these bodies would otherwise reach LZ4 and fail there).
        {"lz4AnnouncesFiftyMiBFromFourBytes", concat(prefix(4, FrameReader::maxFrameSize), {0x40, 1, 2, 3}),
         FrameStatus::Corrupt},
        {"lz4AnnouncesOneByteOverTheRatio", concat(prefix(64, 64 * 255 + 1), garbage), FrameStatus::Corrupt},
        {"truncatedPrefix", {1, 2, 3}, FrameStatus::NeedMore},
        {"truncatedBody", concat(prefix(0, 40), std::vector<unsigned char>(39)), FrameStatus::NeedMore},
    };
}
}  // namespace

class MalformedFrames : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFrames, AreRefusedWithoutOverRead) {
    const MalformedCase& c = GetParam();
    FrameReader reader;
    // Starts consumed at 99 and status at Ok, so the checks prove that a refusal writes both
    // values rather than leaving them as they were.
    size_t consumed = 99;
    FrameStatus status = FrameStatus::Ok;
    // An exact-size heap copy lets the address sanitizer catch any read past the bytes.
    std::vector<unsigned char> exact(c.bytes);
    const MessagePtr message = reader.parseFrame(exact.data(), exact.size(), &consumed, &status);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(consumed, 0u);
}

INSTANTIATE_TEST_SUITE_P(PrefixesAndBodies, MalformedFrames, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The LZ4 ratio bound holds for the most compressible message there is, and a prefix right at it is taken.
TEST(FrameReaderTest, TheMostCompressibleMessageIsWithinTheLz4Bound) {
    // 4 MiB of zeros is the most compressible content, which gives the highest ratio LZ4 reaches.
    const uint32_t total = 4 * 1024 * 1024;
    MessagePtr zeros(Message::allocate(MSG_CTRL_TRANSFER, total - 33));
    std::memset(Message::data(zeros.get()), 0, total - 33);
    bool compressed = false;
    std::vector<unsigned char> frame = frameOf(zeros.get(), 384, &compressed);
    ASSERT_TRUE(compressed);
    const FramePrefix head = FrameReader::parsePrefix(frame.data());
    EXPECT_LE(head.uncompressedSize, FrameReader::maxDecodedSize(head.compressedSize));
    // The real ratio exceeds 250 to 1, so a cap of 255 bytes per compressed byte leaves little
    // slack.
    EXPECT_GT(head.uncompressedSize, 250ull * head.compressedSize);  // the bound is not loose
    FrameReader reader;
    size_t consumed = 0;
    FrameStatus status;
    MessagePtr back(reader.parseFrame(frame.data(), frame.size(), &consumed, &status));
    ASSERT_TRUE(back) << int(status);
    EXPECT_EQ(Message::totalSize(back.get()), total);

    // With 64 compressed bytes the cap is 64 × 255 = 16320: that value is accepted and 16321 is
    // refused.
    FramePrefix atBound;
    atBound.compressedSize = 64;
    atBound.uncompressedSize = 64 * 255;
    EXPECT_EQ(FrameReader::checkPrefix(atBound), FrameStatus::Ok);
    atBound.uncompressedSize += 1;
    EXPECT_EQ(FrameReader::checkPrefix(atBound), FrameStatus::Corrupt);
}

TEST(FrameReaderTest, ConsecutiveFramesReuseBuffers) {
    FrameReader reader;
    std::vector<unsigned char> stream;
    // With a limit of 384, the 33-byte message stays raw and the other two are compressed, so one
    // reader decodes both kinds back to back.
    for (uint32_t total : {33u, 5000u, 400u}) {
        MessagePtr message = messageOfSize(total);
        bool compressed;
        std::vector<unsigned char> frame = frameOf(message.get(), 384, &compressed);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    size_t offset = 0;
    std::vector<uint32_t> sizes;
    // Advances by consumed after each frame. The ASSERT stops the test on a failure, which also
    // prevents an endless loop when consumed is 0.
    while (offset < stream.size()) {
        size_t consumed = 0;
        FrameStatus status;
        MessagePtr message(reader.parseFrame(stream.data() + offset, stream.size() - offset, &consumed, &status));
        ASSERT_TRUE(message);
        sizes.push_back(uint32_t(Message::totalSize(message.get())));
        offset += consumed;
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{33, 5000, 400}));
}

// A large message (compressed or raw) leaves no large buffer behind; small frames keep theirs for reuse.
// A frame held whole is decoded straight from its bytes (nothing kept); the body buffer of a link of packets
// shrinks back after a large message.
TEST(FrameReaderTest, BuffersShrinkBackAfterALargeMessage) {
    // Runs once with pattern data, expected compressed, and once with random data, expected raw.
    for (bool random : {false, true}) {
        SCOPED_TRACE(random ? "raw" : "lz4");
        FrameReader reader;
        auto feed = [&](uint32_t total, bool whole) {
            MessagePtr message = messageOfSize(total, random);
            bool compressed;
            std::vector<unsigned char> frame = frameOf(message.get(), 384, &compressed);
            EXPECT_EQ(compressed, !random);
            FrameStatus status;
            MessagePtr decoded;
            // The whole path hands parseFrame the complete frame. The other path copies the body
            // into the buffer that bodyBuffer sizes from the prefix and then calls decode, as when
            // bytes arrive in pieces.
            if (whole) {
                size_t consumed = 0;
                decoded = reader.parseFrame(frame.data(), frame.size(), &consumed, &status);
            } else {
                const FramePrefix prefix = FrameReader::parsePrefix(frame.data());
                std::memcpy(reader.bodyBuffer(prefix), frame.data() + FramePrefix::size, prefix.bodyLength());
                decoded = reader.decode(prefix, &status, nullptr);
            }
            ASSERT_TRUE(decoded);
            EXPECT_EQ(Message::totalSize(decoded.get()), total);
        };
        // A large whole frame leaves nothing held, while a small frame fed in pieces keeps a
        // buffer. After a large frame fed in pieces, holdings fall back to at most twice
        // keptBufferBytes.
        feed(8 * 1024 * 1024, true);
        EXPECT_EQ(reader.heldBytes(), 0u);
        feed(16 * 1024, false);
        const size_t small = reader.heldBytes();
        EXPECT_GT(small, 0u);
        feed(8 * 1024 * 1024, false);
        EXPECT_LE(reader.heldBytes(), 2 * FrameReader::keptBufferBytes);
        feed(16 * 1024, false);
        EXPECT_LE(reader.heldBytes(), 2 * FrameReader::keptBufferBytes);
    }
}
