// libFuzzer target: the large-frame path of a link's frame stream. The input describes a few messages of up
// to a few MiB each (their sizes, what their data is made of, raw or LZ4 frames), the pieces they arrive in,
// whether large LZ4 frames are left encoded (decoded afterwards, as the protocol handler decodes them), and
// where a frame of garbage comes (a body from the input's own bytes, raw or LZ4: one that never gives a
// header, or lies about its sizes). The stream runs with the size rule of a link whose device may answer
// large, so frames over 1 MiB go to blocks of their own (from a pool of the target's own). Every message
// before the garbage must come out whole and equal, in order; the garbage may only end the stream (a
// corrupt or undecodable frame), never crash it or make it hold much more than arrived while a header is
// not known.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/FrameStream.h"
#include "link/FrameWriter.h"
#include "link/LargeBlockPool.h"
#include "link/MessageFields.h"

namespace {
constexpr size_t kMaxMessages = 6;
constexpr uint32_t kMaxDataLen = 3 << 20;       // a few MiB each
constexpr uint64_t kMaxTotal = 8ull << 20;      // and not much more in all, so each input stays quick

// The input, read from the front; zeros once it is spent.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i += 8) value |= uint32_t(byte()) << i;
        return count >= 32 ? value : value & ((1u << count) - 1);
    }
    // The rest of the input (the garbage's body).
    std::vector<unsigned char> rest() {
        std::vector<unsigned char> bytes(data_ + std::min(at_, size_), data_ + size_);
        at_ = size_;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Noise that LZ4 cannot shrink, made once: messages take their noisy data from it.
const std::vector<unsigned char>& noise() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> made(2 * size_t(kMaxDataLen));
        uint32_t x = 2463534242u;
        for (unsigned char& byte : made) x ^= x << 13, x ^= x >> 17, x ^= x << 5, byte = uint8_t(x);
        return made;
    }();
    return bytes;
}

// A message of `dataLen` data bytes whose data is made as `kind` says: zeros, a short repeated pattern, or
// noise (LZ4 shrinks the first two, not the last).
MessagePtr messageOf(uint32_t dataLen, uint8_t kind, uint32_t seed) {
    MessagePtr message = Message::allocate(MSG_DRIVER_REPLY_19, dataLen);
    if (!message) return nullptr;
    message->address = seed;
    unsigned char* data = Message::data(message);
    switch (kind % 3) {
        case 0: std::memset(data, 0, dataLen); break;
        case 1: {  // runs of `period` bytes, seven of them repeated
            const size_t period = 1 + kind % 13, block = std::min<size_t>(dataLen, 7 * period);
            for (size_t i = 0; i < block; ++i) data[i] = uint8_t(seed + i / period);
            for (size_t have = block; have > 0 && have < dataLen; have *= 2)
                std::memcpy(data + have, data, std::min<size_t>(have, dataLen - have));
            break;
        }
        default: std::memcpy(data, noise().data() + (seed * 7919u) % kMaxDataLen, dataLen);
    }
    return message;
}

// A frame of garbage: a prefix of the input's choosing (raw or LZ4, sizes within the format's limits) and
// its body from `body`.
std::vector<unsigned char> garbageFrame(Input& in, std::vector<unsigned char> body) {
    const bool lz4 = in.byte() & 1;
    std::vector<unsigned char> frame(FramePrefix::size);
    const uint32_t decoded = Message::headerSize + in.bits(24) % kMaxDataLen;
    const uint32_t length = lz4 ? std::max<uint32_t>(1, decoded / (1 + in.byte())) : decoded;
    MessageFields::writeU32(frame.data(), lz4 ? length : 0);
    MessageFields::writeU32(frame.data() + 4, decoded);
    body.resize(std::min<size_t>(body.size(), length));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The messages and their frames.
    const size_t count = 1 + in.byte() % kMaxMessages;
    const size_t garbageAt = in.byte() % (kMaxMessages + 2);  // past the messages: none
    const uint32_t encodedAbove = (in.byte() & 1) ? 64 * 1024 : 0;
    std::vector<size_t> pieces;
    for (int i = 0; i < 4; ++i) pieces.push_back(1 + (size_t(in.bits(16)) << (in.byte() % 5)));
    FrameWriter writer;
    std::vector<MessagePtr> sent;
    std::vector<unsigned char> stream, frame;
    uint64_t total = 0;
    for (size_t i = 0; i < count && total < kMaxTotal; ++i) {
        const uint32_t dataLen = std::min<uint32_t>(in.bits(24) % (kMaxDataLen + 1), uint32_t(kMaxTotal - total));
        const uint8_t kind = in.byte();
        MessagePtr message = messageOf(dataLen, kind, uint32_t(i));
        if (!message) return 0;
        uint32_t length = 0;
        // Raw or LZ4, as the input says (an LZ4 frame only when it shrinks the message, as a server sends).
        if (!writer.encode(message.get(), (kind & 0x80) ? 0 : UINT32_MAX, &frame, &length)) std::abort();
        stream.insert(stream.end(), frame.begin(), frame.begin() + length);
        total += length;
        sent.push_back(std::move(message));
    }
    const bool garbage = garbageAt < sent.size() + 1 && garbageAt <= kMaxMessages;
    if (garbage) {
        // After the first `garbageAt` messages' frames: those must come out, nothing after them needs to.
        size_t offset = 0;
        for (size_t i = 0; i < std::min(garbageAt, sent.size()); ++i) {
            const FramePrefix prefix = FrameReader::parsePrefix(stream.data() + offset);
            offset += FramePrefix::size + prefix.bodyLength();
        }
        const std::vector<unsigned char> bad = garbageFrame(in, in.rest());
        stream.resize(offset);
        stream.insert(stream.end(), bad.begin(), bad.end());
        sent.resize(std::min(garbageAt, sent.size()));
    }

    // Pieces of a few KiB at the least for a few MiB, so that one input takes a thousand receives or so.
    for (size_t& piece : pieces) piece = std::max(piece, stream.size() / 1000);

    // The stream as the data-path loop reads a link whose device may answer large.
    LargeBlockPool pool;
    FrameStream reader;
    reader.useBlocks(pool);
    reader.leaveBehindOver([](const MSG_HEADER&) { return FrameReader::maxFrameSize - Message::headerSize; });
    reader.leaveEncodedAbove(encodedAbove);
    size_t taken = 0;
    FrameStatus status = FrameStatus::NeedMore;
    for (size_t at = 0, turn = 0; at < stream.size() && status == FrameStatus::NeedMore; ++turn) {
        size_t room = 0;
        unsigned char* into = reader.receiveRoom(&room);
        if (!into) {
            status = reader.refusal();
            break;
        }
        const size_t n = std::min({room, pieces[turn % pieces.size()], stream.size() - at});
        std::memcpy(into, stream.data() + at, n);
        reader.received(n);
        at += n;
        // The shared buffer stays within a link's free bytes: a large frame has a block of its own once its
        // header is known, and one whose header is not known is judged within a few hundred KiB.
        if (reader.sharedBufferBytes() > LargeFrameRule::stream.largeFrom + FrameStream::receiveChunk) std::abort();
        for (;;) {
            int lz4Result = 0;
            ReceivedItem item = reader.nextItem(&status, &lz4Result);
            if (item.empty()) break;
            MessagePtr message = std::move(item.message);
            if (item.encoded) {
                FrameStatus decoded = FrameStatus::Ok;
                message = item.encoded->decode(&decoded, &lz4Result);
                if (!message) status = decoded;
            }
            if (!message) break;
            // A message the input did not send can only come from the garbage, which ends the stream.
            if (taken >= sent.size()) {
                if (!garbage) std::abort();
                status = FrameStatus::Corrupt;
                break;
            }
            const MSG_HEADER* want = sent[taken].get();
            if (Message::totalSize(message) != Message::totalSize(want) ||
                std::memcmp(message.get(), want, size_t(Message::totalSize(want))) != 0)
                std::abort();
            pool.giveBack(std::move(message));
            ++taken;
        }
    }
    // Every message before the garbage came out; without garbage the stream only waits for more.
    if (taken != sent.size()) std::abort();
    if (!garbage && status != FrameStatus::NeedMore) std::abort();
    return 0;
}
