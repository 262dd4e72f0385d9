// libFuzzer target: arbitrary bytes through the frame reader, and every message it yields (and the input
// itself taken as one message) through the message readers of each layout; and the same bytes through the
// frame stream as a link receives them: in pieces (sized by the first byte), under the small limit of a link
// that has not logged in (lifted after the first message, as a login answer lifts it, when the second byte
// says so), with the size rule of a link (every type at most kMaxMessage here, so that a message over it is
// left behind from its header), with LZ4 frames over a small size left encoded and decoded afterwards, as
// the protocol handler decodes them. The stream must never hold much more than what arrived.
//
// Cheap per input, as the other targets are: a frame that decodes to more than kMaxMessage is judged from its
// prefix and header (the code that checks sizes is the same at any size) but not decoded, so no input makes
// the target fill megabytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/DeviceInfoRecord.h"
#include "link/FrameReader.h"
#include "link/FrameStream.h"
#include "link/ServerConfigRecord.h"
#include "link/ServerLoginAck.h"

namespace {
constexpr uint32_t kMaxMessage = 64 * 1024;  // what a frame of this target may decode to

// Runs every reader over `message` (33 + dataLen bytes, owned by the caller), retyping it for each.
void readAllLayouts(MSG_HEADER* message) {
    ServerLoginAck ack;
    DeviceInfoRecord device;
    ServerConfigRecord config;
    const uint8_t original = message->type;
    message->type = MSG_SERVER_LOGIN_ACK;
    ServerLoginAck::parse(message, &ack);
    message->type = MSG_DEVICE_INFO;
    DeviceInfoRecord::parse(message, &device);
    message->type = MSG_SERVER_CONFIG_CHANGE;
    ServerConfigRecord::parse(message, &config);
    message->type = original;
}

// The frames of `data` through the reader, each message through the layouts; stops at the first frame that
// would decode to more than kMaxMessage (its prefix is checked all the same).
void readFrames(const uint8_t* data, size_t size) {
    FrameReader reader;
    for (size_t offset = 0; offset + FramePrefix::size <= size;) {
        const FramePrefix prefix = FrameReader::parsePrefix(data + offset);
        if (FrameReader::checkPrefix(prefix) != FrameStatus::Ok || prefix.uncompressedSize > kMaxMessage) return;
        size_t consumed = 0;
        FrameStatus status;
        const MessagePtr message = reader.parseFrame(data + offset, size - offset, &consumed, &status);
        if (!message) return;
        readAllLayouts(message.get());
        offset += consumed;
    }
}

// The stream's reading of `data`, as the data-path loop reads a link.
void readAsALink(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t piece = size_t(data[0]) * 97 + 1;
    const bool loginAnswered = data[1] & 1;
    data += 2;
    size -= 2;
    FrameStream stream;
    stream.limit(16 * 1024, 64 * 1024);
    stream.leaveBehindOver([](const MSG_HEADER&) { return kMaxMessage - Message::headerSize; });
    stream.leaveEncodedAbove(1024);
    size_t taken = 0;
    for (size_t at = 0; at < size;) {
        size_t room = 0;
        unsigned char* into = stream.receiveRoom(&room);
        if (!into) {
            if (room != 0 || stream.refusal() == FrameStatus::Ok) std::abort();
            return;
        }
        const size_t n = std::min({room, piece, size - at});
        std::memcpy(into, data + at, n);
        stream.received(n);
        at += n;
        // Memory follows what arrived: what is held, at most as much again, and one receive's room.
        if (stream.bufferBytes() > 4 * stream.heldBytes() + 4 * FrameStream::receiveChunk + FramePrefix::size)
            std::abort();
        FrameStatus status = FrameStatus::Ok;
        MSG_HEADER leftBehind{};
        for (;;) {
            ReceivedItem item = stream.nextItem(&status, nullptr, &leftBehind);
            if (item.empty() && status != FrameStatus::Ok) break;
            if (item.encoded && item.encoded->decodedBytes() <= kMaxMessage) {
                int lz4Result = 0;
                FrameStatus decoded = FrameStatus::Ok;
                item.message = item.encoded->decode(&decoded, &lz4Result);
            } else if (item.encoded) {
                MSG_HEADER header;
                item.encoded->peekHeader(&header);  // what a receiver does with a type it drops
            }
            item.encoded.reset();
            if (item.message) readAllLayouts(item.message.get());
            item.release();
            if (++taken == 1 && loginAnswered) stream.liftLimit();
        }
        if (status != FrameStatus::NeedMore) return;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readFrames(data, size);
    if (size >= Message::headerSize) {
        const MessagePtr direct = Message::allocate(0, uint32_t(size - Message::headerSize));
        std::memcpy(direct.get(), data, size);
        direct->dataLen = uint32_t(size - Message::headerSize);
        readAllLayouts(direct.get());
    }
    readAsALink(data, size);
    return 0;
}
