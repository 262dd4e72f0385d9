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
        while (MSG_HEADER* message = stream.next(&status)) got.emplace_back(message);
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
    stream.leaveBehind(MSG_SERVER_ADMIN_REQUEST_ACK, kMax);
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
        uint32_t dataLen = 0;
        for (;;) {
            MSG_HEADER* message = stream.next(&status, nullptr, &dataLen);
            if (message) got.emplace_back(message);
            else if (status == FrameStatus::Ok) leftBehind.push_back(dataLen);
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
