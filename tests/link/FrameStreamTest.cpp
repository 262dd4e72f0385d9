// A stream of frames that arrives in pieces of any size gives the same messages, in order, as the whole;
// a corrupt prefix stops it before anything of the announced size is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/FrameStream.h"
#include "link/FrameWriter.h"
#include "link/MessageFields.h"

namespace {

// Frames of messages of the given data lengths (bodies of text, so the large ones are compressed).
std::vector<unsigned char> framesOf(const std::vector<uint32_t>& dataLengths) {
    FrameWriter writer;
    std::vector<unsigned char> all, frame;
    for (size_t i = 0; i < dataLengths.size(); ++i) {
        MessagePtr message(Message::allocate(MSG_CTRL_TRANSFER, dataLengths[i]));
        message->address = uint32_t(i);
        for (uint32_t b = 0; b < dataLengths[i]; ++b) Message::data(message.get())[b] = uint8_t('a' + b % 7);
        uint32_t length = 0;
        EXPECT_TRUE(writer.encode(message.get(), 384, &frame, &length));
        all.insert(all.end(), frame.begin(), frame.begin() + length);
    }
    return all;
}

struct PieceCase {
    const char* name;
    size_t piece;  // bytes per receive
};
void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.name; }
class FrameStreamPieces : public ::testing::TestWithParam<PieceCase> {};

}  // namespace

TEST_P(FrameStreamPieces, GivesEveryMessageInOrderWhateverThePieces) {
    const std::vector<uint32_t> lengths = {0, 64, 16384, 3, 200000, 1};
    const std::vector<unsigned char> bytes = framesOf(lengths);
    FrameStream stream;
    std::vector<MessagePtr> got;
    for (size_t at = 0; at < bytes.size();) {
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        ASSERT_TRUE(into);
        const size_t n = std::min({room, GetParam().piece, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        stream.received(n);
        at += n;
        FrameStatus status = FrameStatus::Ok;
        while (MessagePtr message = stream.next(&status)) got.push_back(std::move(message));
        ASSERT_EQ(status, FrameStatus::NeedMore);
    }
    ASSERT_EQ(got.size(), lengths.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t address = got[i]->address, dataLen = got[i]->dataLen;  // packed fields: read by value
        EXPECT_EQ(address, uint32_t(i));
        EXPECT_EQ(dataLen, lengths[i]);
    }
    EXPECT_EQ(stream.heldBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pieces, FrameStreamPieces,
                         ::testing::Values(PieceCase{"OneByte", 1}, PieceCase{"Odd", 4093},
                                           PieceCase{"Large", 1 << 20}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

TEST(FrameStreamTest, ACorruptPrefixStopsTheStreamWithoutHoldingItsSize) {
    FrameStream stream;
    unsigned char prefix[8];
    MessageFields::writeU32(prefix, 0);
    MessageFields::writeU32(prefix + 4, FrameReader::maxFrameSize + 1);
    stream.feed(prefix, sizeof prefix);
    FrameStatus status = FrameStatus::Ok;
    EXPECT_EQ(stream.next(&status), nullptr);
    EXPECT_EQ(status, FrameStatus::Corrupt);
    size_t room = 1;
    EXPECT_EQ(stream.receiveRoom(&room), nullptr);
    EXPECT_EQ(room, 0u);
}

// A raw message of the ruled type over the size is reported from its header and its body dropped as it comes,
// never held; a smaller one of that type, and one of another type, pass.
TEST(FrameStreamTest, LeavesARuledMessageBehindFromItsHeaderWithoutHoldingIt) {
    constexpr uint32_t kMax = 100000;
    FrameStream stream;
    stream.leaveBehindOver([](const MSG_HEADER& header) {
        return header.type == MSG_SERVER_ADMIN_REQUEST_ACK ? kMax : FrameReader::maxFrameSize;
    });
    std::vector<unsigned char> bytes;
    for (const auto& [type, dataLen] : std::vector<std::pair<uint8_t, uint32_t>>{
             {MSG_SERVER_ADMIN_REQUEST_ACK, 3 * kMax}, {MSG_SERVER_ADMIN_REQUEST_ACK, kMax}, {MSG_CTRL_TRANSFER, 3 * kMax}}) {
        MSG_HEADER header{};
        header.type = type;
        header.dataLen = dataLen;
        unsigned char prefix[8];
        MessageFields::writeU32(prefix, 0);
        MessageFields::writeU32(prefix + 4, Message::headerSize + dataLen);
        bytes.insert(bytes.end(), prefix, prefix + 8);
        const auto* head = reinterpret_cast<const unsigned char*>(&header);
        bytes.insert(bytes.end(), head, head + sizeof header);
        bytes.insert(bytes.end(), dataLen, 'z');
    }
    std::vector<uint32_t> leftBehind;
    std::vector<MessagePtr> got;
    size_t mostHeldWhileDropping = 0;
    const size_t firstFrameBytes = 8 + Message::headerSize + 3 * kMax;
    for (size_t at = 0; at < bytes.size();) {
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        ASSERT_TRUE(into);
        const size_t n = std::min<size_t>({room, 4093, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        stream.received(n);
        at += n;
        FrameStatus status = FrameStatus::Ok;
        MSG_HEADER header{};
        for (;;) {
            MessagePtr message = stream.next(&status, nullptr, &header);
            if (message) got.push_back(std::move(message));
            else if (status == FrameStatus::Ok) leftBehind.push_back(uint32_t(header.dataLen));
            else break;
        }
        ASSERT_EQ(status, FrameStatus::NeedMore);
        if (at <= firstFrameBytes) mostHeldWhileDropping = std::max(mostHeldWhileDropping, stream.heldBytes());
    }
    EXPECT_EQ(leftBehind, std::vector<uint32_t>{3 * kMax});
    ASSERT_EQ(got.size(), 2u);
    const uint32_t first = got[0]->dataLen, second = got[1]->dataLen;
    EXPECT_EQ(first, kMax);
    EXPECT_EQ(second, 3 * kMax);
    EXPECT_LT(mostHeldWhileDropping, FrameStream::receiveChunk);
}

namespace {
// The 8-byte prefix and the header of an uncompressed message of `dataLen` data bytes of `type`.
std::vector<unsigned char> rawFrameHead(uint8_t type, uint32_t dataLen) {
    std::vector<unsigned char> bytes(FramePrefix::size + Message::headerSize, 0);
    MessageFields::writeU32(bytes.data() + 4, Message::headerSize + dataLen);
    MSG_HEADER header{};
    header.type = type;
    header.dataLen = dataLen;
    std::memcpy(bytes.data() + FramePrefix::size, &header, sizeof header);
    return bytes;
}

// Receives `length` bytes of `fill` into the stream in pieces of `piece`; the most the buffer held meanwhile.
size_t receiveFill(FrameStream* stream, size_t length, size_t piece) {
    size_t most = 0;
    for (size_t done = 0; done < length;) {
        size_t room = 0;
        unsigned char* into = stream->receiveRoom(&room);
        if (!into) break;
        const size_t n = std::min({room, piece, length - done});
        std::memset(into, 'q', n);
        stream->received(n);
        done += n;
        most = std::max(most, stream->bufferBytes());
    }
    return most;
}
}  // namespace

// A frame that announces 50 MiB and sends a little of it holds about what came, not what it announced.
TEST(FrameStreamTest, MemoryFollowsTheBytesThatArrivedNotTheAnnouncedSize) {
    for (size_t piece : {size_t(1460), size_t(65536), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        FrameStream stream;
        const std::vector<unsigned char> head = rawFrameHead(MSG_DRIVER_REPLY_19, FrameReader::maxFrameSize - 33);
        stream.feed(head.data(), head.size());
        for (size_t arrived : {size_t(100) << 10, size_t(1) << 20, size_t(6) << 20}) {
            const size_t most = receiveFill(&stream, arrived - stream.heldBytes(), piece);
            EXPECT_LE(most, 4 * stream.heldBytes() + 2 * FrameStream::receiveChunk) << "after " << arrived;
            FrameStatus status = FrameStatus::Ok;
            EXPECT_EQ(stream.next(&status), nullptr);
            EXPECT_EQ(status, FrameStatus::NeedMore);
        }
    }
}

namespace {
struct LimitCase {
    const char* name;
    std::vector<uint32_t> dataLengths;  // messages sent, compressible, in this order
    size_t taken;                       // messages taken before the stream stops (all: it never does)
    bool lifted;                        // the limit is lifted after the first message (a login answer)
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
class FrameStreamLimit : public ::testing::TestWithParam<LimitCase> {};
constexpr uint32_t kFrameLimit = 16 * 1024;
constexpr uint64_t kAllowance = 64 * 1024;
}  // namespace

// Before its login answer a link may send frames of at most 16 KiB and 64 KiB in all: the first frame over
// either stops the stream with OverLimit before it is held; a real login answer (724 data bytes) and pings
// pass, and once the limit is lifted large frames pass as before.
TEST_P(FrameStreamLimit, StopsTheFirstFrameOverTheLimitBeforeHoldingIt) {
    const LimitCase& c = GetParam();
    FrameStream stream;
    stream.limit(kFrameLimit, kAllowance);
    const std::vector<unsigned char> bytes = framesOf(c.dataLengths);
    size_t taken = 0, mostHeld = 0;
    FrameStatus status = FrameStatus::NeedMore;
    for (size_t at = 0; at < bytes.size() && status == FrameStatus::NeedMore;) {
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        if (!into) {
            status = stream.refusal();
            break;
        }
        const size_t n = std::min({room, size_t(4093), bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        stream.received(n);
        at += n;
        mostHeld = std::max(mostHeld, stream.bufferBytes());
        while (MessagePtr message{stream.next(&status)}) {
            if (++taken == 1 && c.lifted) stream.liftLimit();
        }
    }
    EXPECT_EQ(taken, c.taken);
    if (c.taken < c.dataLengths.size()) {
        EXPECT_EQ(status, FrameStatus::OverLimit);
    }
    if (!c.lifted) {
        EXPECT_LE(mostHeld, 2 * FrameStream::receiveChunk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BeforeLogin, FrameStreamLimit,
    ::testing::Values(LimitCase{"ALoginAnswerAndPingsPass", {724, 0, 0, 0}, 4, false},
                      LimitCase{"AFrameOverSixteenKiBStops", {724, 20000, 0}, 1, false},
                      LimitCase{"ACompressedFrameAnnouncingMoreStops", {0, 4 << 20}, 1, false},
                      LimitCase{"SixtyFourKiBInAllAtMost", std::vector<uint32_t>(100, 15000), 4, false},
                      LimitCase{"LiftedAfterTheLoginAnswer", {724, 4 << 20, 20000, 0}, 4, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// An LZ4 frame that decodes to more than the stream's size for it comes encoded, in its place in the order;
// decoding it later gives the message a decoding reader gives.
TEST(FrameStreamTest, LeavesLargeCompressedFramesEncodedInTheirPlace) {
    const std::vector<uint32_t> lengths = {100, 1000, 200000, 3, 65536, 70000};
    const std::vector<unsigned char> bytes = framesOf(lengths);
    FrameStream stream;
    stream.leaveEncodedAbove(64 * 1024);
    stream.feed(bytes.data(), bytes.size());
    std::vector<bool> encoded;
    std::vector<uint32_t> addresses, sizes;
    FrameStatus status = FrameStatus::Ok;
    for (ReceivedItem item = stream.nextItem(&status); !item.empty(); item = stream.nextItem(&status)) {
        encoded.push_back(item.encoded != nullptr);
        MessagePtr message = std::move(item.message);
        if (item.encoded) {
            int lz4Result = 0;
            message = item.encoded->decode(&status, &lz4Result);
            item.encoded.reset();
            ASSERT_TRUE(message);
        }
        const uint32_t address = message->address, dataLen = message->dataLen;
        addresses.push_back(address);
        sizes.push_back(dataLen);
    }
    EXPECT_EQ(status, FrameStatus::NeedMore);
    EXPECT_EQ(encoded, (std::vector<bool>{false, false, true, false, true, true}));
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(sizes, lengths);
}

namespace {
// The size rule of these cases: a type-16 record may carry 4 KiB, anything else the format's limit.
uint32_t recordRule(const MSG_HEADER& header) { return header.type == MSG_DEVICE_INFO ? 4096 : FrameReader::maxFrameSize; }

struct RuleCase {
    const char* name;
    std::vector<unsigned char> frameHead;  // the first bytes of a frame whose body is much longer
    FrameStatus afterHead;                 // what next() says once they are in
    bool leftBehind;                       // ... having reported the frame left behind
};
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }
class FrameStreamRule : public ::testing::TestWithParam<RuleCase> {};

// The first bytes (prefix and a little of the body) of an LZ4 frame of a `type` message of `dataLen`
// compressible data bytes.
std::vector<unsigned char> lz4FrameHead(uint8_t type, uint32_t dataLen, size_t bodyBytes) {
    MessagePtr message(Message::allocate(type, dataLen));
    FrameWriter writer;
    std::vector<unsigned char> frame;
    uint32_t length = 0;
    EXPECT_TRUE(writer.encode(message.get(), 0, &frame, &length));
    EXPECT_GT(length, FramePrefix::size + bodyBytes);
    frame.resize(FramePrefix::size + bodyBytes);
    return frame;
}

// A raw frame head whose header says `dataLen` while its prefix announces `total` bytes.
std::vector<unsigned char> disagreeingHead(uint32_t dataLen, uint32_t total) {
    std::vector<unsigned char> bytes = rawFrameHead(MSG_DEVICE_INFO, dataLen);
    MessageFields::writeU32(bytes.data() + 4, total);
    return bytes;
}
}  // namespace

// The rule judges a frame from its header as soon as the bytes that arrived give it: the first 33 body bytes
// of a raw frame, or the first bytes of an LZ4 body that decode to them. A message over the rule is reported
// left behind before the rest of it came; a header that disagrees with its frame's size is corrupt at once.
TEST_P(FrameStreamRule, JudgesAFrameFromItsFirstBytes) {
    const RuleCase& c = GetParam();
    FrameStream stream;
    stream.leaveBehindOver(recordRule);
    stream.feed(c.frameHead.data(), c.frameHead.size());
    FrameStatus status = FrameStatus::Ok;
    MSG_HEADER header{};
    EXPECT_EQ(stream.next(&status, nullptr, &header), nullptr);
    EXPECT_EQ(status, c.afterHead);
    if (c.leftBehind) {
        EXPECT_EQ(header.type, MSG_DEVICE_INFO);
        EXPECT_EQ(stream.heldBytes(), 0u) << "nothing of it is kept";
        EXPECT_EQ(stream.next(&status), nullptr);
        EXPECT_EQ(status, FrameStatus::NeedMore) << "the rest of it is read past";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FrameStreamRule,
    ::testing::Values(RuleCase{"ARawRecordOverItsSize", rawFrameHead(MSG_DEVICE_INFO, 50000), FrameStatus::Ok, true},
                      RuleCase{"ARawRecordWithinItsSize", rawFrameHead(MSG_DEVICE_INFO, 4096), FrameStatus::NeedMore, false},
                      RuleCase{"ACompressedRecordOverItsSize", lz4FrameHead(MSG_DEVICE_INFO, 4 << 20, 40), FrameStatus::Ok,
                               true},
                      RuleCase{"ACompressedAnswerOfAnyLength", lz4FrameHead(MSG_DRIVER_REPLY_19, 4 << 20, 40),
                               FrameStatus::NeedMore, false},
                      RuleCase{"AHeaderThatDisagreesWithItsFrame", disagreeingHead(100, 1000000), FrameStatus::Corrupt,
                               false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// A large frame of a type that may be large is received into a block of its own once its header is known:
// what came before is copied once, the rest arrives in place, and a raw frame's block is its message. So the
// stream copies a frame's bytes at most once, whatever the pieces; and the next large frame reuses the block.
namespace {

// A raw frame of a message of `dataLen` bytes of varied data (`seed` picks them).
std::vector<unsigned char> rawFrameOf(uint32_t dataLen, uint32_t seed) {
    std::vector<unsigned char> frame(8 + Message::headerSize + dataLen);
    MessageFields::writeU32(frame.data(), 0);
    MessageFields::writeU32(frame.data() + 4, Message::headerSize + dataLen);
    MSG_HEADER header{};
    header.type = MSG_CTRL_TRANSFER_ACK;
    header.address = seed;
    header.dataLen = dataLen;
    std::memcpy(frame.data() + 8, &header, sizeof header);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 8 + Message::headerSize; i < frame.size(); ++i) frame[i] = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return frame;
}

// An LZ4 frame of a message whose data compresses to about half.
std::vector<unsigned char> halfCompressibleFrameOf(uint32_t dataLen) {
    MessagePtr message(Message::allocate(MSG_CTRL_TRANSFER_ACK, dataLen));
    uint32_t x = 7;
    for (uint32_t b = 0; b < dataLen; ++b)
        Message::data(message.get())[b] = b % 32 < 16 ? uint8_t((x = x * 1664525u + 1013904223u) >> 24) : 0;
    FrameWriter writer;
    std::vector<unsigned char> frame;
    uint32_t length = 0;
    EXPECT_TRUE(writer.encode(message.get(), 384, &frame, &length));
    frame.resize(length);
    return frame;
}

struct LargeCase {
    const char* name;
    std::vector<unsigned char> (*frame)();
    size_t piece;
    bool encodedAbove;  // LZ4 frames come on encoded
};
void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }
class LargeFrames : public ::testing::TestWithParam<LargeCase> {};

std::vector<unsigned char> raw8MiB() { return rawFrameOf(8 << 20, 1); }
std::vector<unsigned char> raw50MiB() { return rawFrameOf(FrameReader::maxFrameSize - Message::headerSize, 2); }
std::vector<unsigned char> lz4FourMiB() { return halfCompressibleFrameOf(4 << 20); }

}  // namespace

TEST_P(LargeFrames, AreCopiedAtMostOnceAndTheirBlocksReused) {
    const LargeCase& c = GetParam();
    const std::vector<unsigned char> frame = c.frame();
    const FramePrefix prefix = FrameReader::parsePrefix(frame.data());
    std::vector<unsigned char> twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    LargeBlockPool pool;
    FrameStream stream;
    stream.useBlocks(pool);
    stream.leaveBehindOver([](const MSG_HEADER&) { return FrameReader::maxFrameSize; });
    if (c.encodedAbove) stream.leaveEncodedAbove(64 * 1024);
    std::vector<ReceivedItem> got;
    uint64_t copiedForFirst = 0;
    size_t asked = 0;
    for (size_t at = 0; at < twice.size();) {
        asked = std::max(asked, stream.bytesForNextReceive());
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        ASSERT_TRUE(into);
        const size_t n = std::min({room, c.piece, twice.size() - at});
        std::memcpy(into, twice.data() + at, n);
        stream.received(n);
        at += n;
        FrameStatus status = FrameStatus::Ok;
        for (ReceivedItem item = stream.nextItem(&status); !item.empty(); item = stream.nextItem(&status)) {
            if (got.empty()) copiedForFirst = stream.copiedBytes();
            got.push_back(std::move(item));
            // The first message goes out and its block back to the pool before the second frame's header.
            if (got.size() == 1 && got[0].message) pool.giveBack(std::move(got[0].message));
        }
        ASSERT_EQ(status, FrameStatus::NeedMore);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(asked, prefix.bodyLength());  // the whole block asked for at once, before it is made
    // Only what came before the header was known is copied, never the body again; an LZ4 body decoded
    // here is decoded once, straight from its block.
    const bool decodedHere = prefix.compressedSize != 0 && !c.encodedAbove;
    EXPECT_LE(copiedForFirst, FrameStream::receiveChunk + (decodedHere ? prefix.uncompressedSize : 0));
    if (prefix.compressedSize == 0) {
        ASSERT_TRUE(got[1].message);
        EXPECT_EQ(std::memcmp(got[1].message.get(), frame.data() + 8, frame.size() - 8), 0);
        EXPECT_EQ(pool.keptBlocks(), 0u);  // the second frame took the first one's block
    } else if (c.encodedAbove) {
        ASSERT_TRUE(got[1].encoded);
        FrameStatus status = FrameStatus::Ok;
        EXPECT_TRUE(got[1].encoded->decode(&status, nullptr));  // the block is the frame, made in place
        // Once decoded and dropped, the encoded frame's block feeds the pool too.
        const size_t keptBefore = pool.keptBlocks();
        got[1].encoded.reset();
        EXPECT_EQ(pool.keptBlocks(), keptBefore + 1);
    } else {
        ASSERT_TRUE(got[1].message);
        EXPECT_EQ(Message::totalSize(got[1].message), prefix.uncompressedSize);
    }
    EXPECT_EQ(stream.heldBytes(), 0u);
    EXPECT_FALSE(stream.midFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LargeFrames,
    ::testing::Values(LargeCase{"Raw8MiBIn64KiBPieces", raw8MiB, 64 * 1024, false},
                      LargeCase{"Raw8MiBInOddPieces", raw8MiB, 4093, false},
                      LargeCase{"Raw50MiBIn1MiBPieces", raw50MiB, 1 << 20, false},
                      LargeCase{"Lz4DecodedHere", lz4FourMiB, 64 * 1024, false},
                      LargeCase{"Lz4LeftEncoded", lz4FourMiB, 64 * 1024, true}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

// An LZ4 frame whose bytes can no longer give a message header is corrupt as soon as they reach the most a
// valid block needs (33 + decoded/255 + 16 bytes; its decoder's lookahead beyond where the scan found enough),
// while its buffer stays far under a link's free 1 MiB; the look for the header takes each byte once. A
// valid block whose header comes as late as a block's can still gives it within those bytes.
namespace {
constexpr uint32_t kDecoded = FrameReader::maxFrameSize;  // the largest: its header may come latest
constexpr uint32_t kCompressed = 10 << 20;

// The first `length` body bytes of an LZ4 block: `head`, then `fill` bytes.
std::vector<unsigned char> lz4Body(std::vector<unsigned char> head, unsigned char fill, size_t length) {
    head.resize(std::max(length, head.size()), fill);
    return head;
}
// A block of `decoded` literals: its token, the literal length's extra bytes, the literals.
std::vector<unsigned char> allLiterals(size_t decoded, size_t length) {
    std::vector<unsigned char> body{0xF0};
    for (size_t left = decoded - 15; body.size() < length; left -= std::min<size_t>(left, 255)) {
        body.push_back(uint8_t(std::min<size_t>(left, 255)));
        if (left < 255) break;
    }
    MSG_HEADER header{};
    header.type = MSG_DRIVER_REPLY_19;
    header.dataLen = uint32_t(decoded - Message::headerSize);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    body.insert(body.end(), bytes, bytes + sizeof header);
    body.resize(std::max(length, body.size()), 'q');
    return body;
}
// 32 literals (the header's first 32 bytes), then a match as long as the block (offset 1, so the header's last
// two bytes are alike: kRepeating): the header's last byte comes only after the match length's extra bytes.
std::vector<unsigned char> literalsThenLongMatch(size_t decoded, size_t length) {
    MSG_HEADER header{};
    header.type = MSG_DRIVER_REPLY_19;
    header.dataLen = uint32_t(decoded - Message::headerSize);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    std::vector<unsigned char> body{0xFF, 32 - 15};
    body.insert(body.end(), bytes, bytes + 32);
    body.push_back(1), body.push_back(0);  // offset 1: the header's byte 32 repeated
    for (size_t left = decoded - 32 - 5 - 4 - 15;; left -= 255) {
        body.push_back(uint8_t(std::min<size_t>(left, 255)));
        if (left < 255) break;
    }
    body.push_back(0x50);  // the last 5 literals
    body.resize(std::max(length, body.size()), 'q');
    return body;
}

constexpr uint32_t kRepeating = Message::headerSize + 0x02020000;  // a data length whose high bytes are alike

struct HeaderCase {
    const char* name;
    std::vector<unsigned char> body;  // the first bytes of the frame's body
    size_t piece;
    bool givesHeader;
    uint32_t decoded = kDecoded;
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }
class LateHeaders : public ::testing::TestWithParam<HeaderCase> {};
const size_t kBound = size_t(Lz4HeaderScan::headerBound(kDecoded));
}  // namespace

TEST_P(LateHeaders, AreFoundWithinTheBoundOrTheFrameIsCorrupt) {
    const HeaderCase& c = GetParam();
    FrameStream stream;
    MSG_HEADER seen{};
    stream.leaveBehindOver([&](const MSG_HEADER& header) {
        seen = header;
        return FrameReader::maxFrameSize;
    });
    std::vector<unsigned char> frame(8);
    MessageFields::writeU32(frame.data(), kCompressed);
    MessageFields::writeU32(frame.data() + 4, c.decoded);
    frame.insert(frame.end(), c.body.begin(), c.body.end());
    size_t looked = 0, most = 0, at = 0;
    while (at < frame.size()) {
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        looked += stream.takeBufferCopies();
        if (!into) break;
        const size_t n = std::min({room, c.piece, frame.size() - at});
        std::memcpy(into, frame.data() + at, n);
        stream.received(n);
        at += n;
        most = std::max(most, stream.bufferBytes());
        FrameStatus status = FrameStatus::Ok;
        EXPECT_EQ(stream.next(&status), nullptr);
        looked += stream.takeBufferCopies();
        if (status != FrameStatus::NeedMore) {
            EXPECT_EQ(status, FrameStatus::Corrupt);
            break;
        }
    }
    if (c.givesHeader) {
        EXPECT_EQ(stream.refusal(), FrameStatus::Ok);
        const uint32_t dataLen = seen.dataLen;
        EXPECT_EQ(dataLen, c.decoded - Message::headerSize) << "the header came whole";
    } else {
        EXPECT_EQ(stream.refusal(), FrameStatus::Corrupt);
        EXPECT_LE(at, 8 + Lz4HeaderScan::headerBound(c.decoded) + 64 + c.piece) << "judged by the bound";
    }
    if (!c.givesHeader) {
        EXPECT_LT(most, size_t(LargeFrameRule::stream.largeFrom) / 2) << "far under a link's free bytes";
    }
    // Each byte looked at once, the decoder tried a few times at most (once a byte, for 16 bytes, in bytes),
    // the growth of a buffer of a few hundred KiB.
    EXPECT_LE(looked, 2 * at + 18 * (kBound + 64) + 2 * 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Lz4, LateHeaders,
    ::testing::Values(
        HeaderCase{"RefusedAtOnceInBytes", lz4Body({0x00}, 0xFF, kBound), 1, false},
        HeaderCase{"RefusedAtOnceInOddPieces", lz4Body({0x00}, 0xFF, kBound), 4093, false},
        HeaderCase{"ALiteralLengthWithoutEndInBytes", lz4Body({0xF0}, 0xFF, kBound + 1000), 1, false},
        HeaderCase{"ALiteralLengthWithoutEndInReceives", lz4Body({0xF0}, 0xFF, 1 << 20), 64 * 1024, false},
        HeaderCase{"AMatchLengthWithoutEnd", lz4Body({0x1F, 'a', 1, 0}, 0xFF, kBound + 1000), 977, false},
        HeaderCase{"AllLiteralsGiveItLastInBytes", allLiterals(kDecoded, kBound), 1, true},
        HeaderCase{"AllLiteralsInReceives", allLiterals(kDecoded, kBound + 4096), 64 * 1024, true},
        HeaderCase{"ALongMatchGivesItsLastByteInBytes",
                   literalsThenLongMatch(kRepeating, size_t(Lz4HeaderScan::headerBound(kRepeating))), 1, true, kRepeating}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A kept frame of 64 KiB to 1 MiB that comes in small pieces is copied a few times in all as its buffer grows
// (geometrically), never again at every receive.
TEST(FrameStreamTest, AFrameInSmallPiecesIsCopiedAFewTimesNotAtEveryReceive) {
    for (uint32_t dataLen : {100u << 10, 1000u << 10}) {
        SCOPED_TRACE(dataLen);
        const std::vector<unsigned char> frame = rawFrameOf(dataLen, 3);
        for (size_t piece : {size_t(2), size_t(1460)}) {
            FrameStream stream;
            stream.leaveBehindOver([](const MSG_HEADER&) { return FrameReader::maxFrameSize; });
            MessagePtr got;
            size_t copied = 0;
            for (size_t at = 0; at < frame.size();) {
                size_t room = 0;
                unsigned char* into = stream.receiveRoom(&room);
                ASSERT_TRUE(into);
                const size_t n = std::min({room, piece, frame.size() - at});
                std::memcpy(into, frame.data() + at, n);
                stream.received(n);
                at += n;
                copied += stream.takeBufferCopies();
                FrameStatus status = FrameStatus::Ok;
                if (MessagePtr message = stream.next(&status)) got = std::move(message);
            }
            ASSERT_TRUE(got);
            EXPECT_EQ(std::memcmp(got.get(), frame.data() + 8, frame.size() - 8), 0);
            EXPECT_LE(copied, 3 * frame.size()) << piece << "-byte pieces";
        }
    }
}
