#include "link/FrameStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "link/PooledDecode.h"

void FrameStream::limit(uint32_t maxFrame, uint64_t allowance) {
    frameLimit_ = maxFrame;
    allowance_ = allowance;
    taken_ = 0;
}

void FrameStream::liftLimit() {
    frameLimit_ = FrameReader::maxFrameSize;
    allowance_ = noAllowance;
}

FramePrefix FrameStream::prefixInHand() const {
    if (end_ - start_ < FramePrefix::size) return FramePrefix{};
    return FrameReader::parsePrefix(buffer_.get() + start_);
}

uint64_t FrameStream::costOf(const FramePrefix& prefix) {
    return FramePrefix::size + uint64_t(std::max(prefix.compressedSize, prefix.uncompressedSize));
}

FrameStatus FrameStream::judge(const FramePrefix& prefix) {
    const FrameStatus status = FrameReader::checkPrefix(prefix, frameLimit_);
    if (status != FrameStatus::Ok) return status;
    if (allowance_ != noAllowance && taken_ + costOf(prefix) > allowance_) return FrameStatus::OverLimit;
    if (verdict(prefix) == Verdict::Corrupt) return FrameStatus::Corrupt;
    return FrameStatus::Ok;
}

FrameStatus FrameStream::refusal() {
    if (own_.block || dropRemaining_ > 0 || end_ - start_ < FramePrefix::size) return FrameStatus::Ok;
    return judge(prefixInHand());
}

FrameStream::Verdict FrameStream::verdict(const FramePrefix& prefix) {
    if (verdict_ != Verdict::Unknown) return verdict_;
    const size_t body = size_t(std::min<uint64_t>(end_ - start_ - FramePrefix::size, prefix.bodyLength()));
    MSG_HEADER header;
    if (!headerInHand(prefix, body, &header)) {
        // An LZ4 body whose bytes do not give the header yet; once whole, the decoder judges it.
        if (verdict_ == Verdict::Unknown && body >= prefix.bodyLength()) verdict_ = Verdict::Kept;
        return verdict_;
    }
    header_ = header;
    headerKnown_ = true;
    if (!sizeRule_) return verdict_ = Verdict::Kept;  // the decoder checks the sizes once the frame is whole
    if (Message::headerSize + uint64_t(header.dataLen) != prefix.uncompressedSize) return verdict_ = Verdict::Corrupt;
    return verdict_ = header.dataLen > sizeRule_(header) ? Verdict::LeftBehind : Verdict::Kept;
}

bool FrameStream::headerInHand(const FramePrefix& prefix, size_t body, MSG_HEADER* header) {
    const unsigned char* bytes = buffer_.get() + start_ + FramePrefix::size;
    if (prefix.compressedSize == 0) return FrameReader::peekHeader(prefix, bytes, body, header);
    // The scan looks at each byte once and says when decoding is worth trying. The decoder is tried as bytes
    // come from where the scan found enough (it may need a few beyond: 14 at most, measured) until
    // decoderLookahead bytes beyond, and once the frame's bytes reach the most any valid block needs. A frame
    // that gives no header by its last try never will: corrupt, unless it is whole (then the decoder judges
    // it, as any whole frame).
    const size_t looked = headerScan_.looked();
    const Lz4HeaderScan::Step step = headerScan_.scan(bytes, body);
    countLook(headerScan_.looked() - looked);
    const size_t whole = prefix.bodyLength();
    size_t lastTry;
    if (step == Lz4HeaderScan::Step::More) {
        lastTry = size_t(std::min<uint64_t>(Lz4HeaderScan::headerBound(prefix.uncompressedSize), whole));
        if (body < lastTry) return false;
    } else {
        const size_t enough = headerScan_.enoughAt();
        lastTry = std::min(enough + decoderLookahead, whole);
        // The first try at once, then one at each arrival near where the scan stopped, then the last.
        const bool eager = decodeTriedAt_ == 0 || body < enough + decoderLookahead / 4;
        if (body <= decodeTriedAt_ || (!eager && body < lastTry)) return false;
    }
    decodeTriedAt_ = body;
    countLook(std::min(body, lastTry));
    if (FrameReader::peekHeader(prefix, bytes, body, header)) return true;
    if (body >= lastTry && body < whole) verdict_ = Verdict::Corrupt;
    return false;
}

FrameStream::Room FrameStream::wantedRoom() {
    // Between frames a receive needs a little room only: the buffer grows by one receive's room when it has
    // less, not at every receive of a few bytes.
    Room room{receiveChunk, leastRoom};
    if (dropRemaining_ == 0 && end_ - start_ >= FramePrefix::size) {
        const FramePrefix prefix = prefixInHand();
        if (judge(prefix) != FrameStatus::Ok) return Room{0, 0};
        // Room for more of the frame as it comes: about as much again as is held, never beyond the frame, so
        // a frame that announces much and sends little holds little; and the buffer grows only for what the
        // frame still lacks (what follows it is read as there is room). Growth is geometric, so a frame that
        // comes in small pieces is copied a few times in all, not at every receive: a kept frame grows by at
        // least twice what a receive needs. A frame whose header is not known yet grows the same way but is
        // judged within a few hundred KiB at most (headerInHand), and one the rule leaves behind is never held.
        const size_t held = end_ - start_;
        const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
        if (frame > held && verdict(prefix) == Verdict::Kept) {
            room.need = std::min(receiveChunk, frame - held);
            room.want = std::min(frame - held, std::max(2 * receiveChunk, held));
        } else if (frame > held) {
            room.want = std::max(receiveChunk, held);
        }
    }
    return room;
}

LargeFrameRule::Place FrameStream::placeInHand() {
    using Place = LargeFrameRule::Place;
    if (own_.block) return Place::Whole;
    if (!sizeRule_ || dropRemaining_ > 0 || end_ - start_ < FramePrefix::size) return Place::Shared;
    const FramePrefix prefix = prefixInHand();
    if (judge(prefix) != FrameStatus::Ok) return Place::Shared;
    const bool admitted = verdict(prefix) == Verdict::Kept;
    return rule_.place(LargeFrameRule::Frame{FramePrefix::size + uint64_t(prefix.bodyLength()), headerKnown_, admitted});
}

bool FrameStream::intoOwnBlock() {
    // Once its block is whole, what follows the frame goes to the shared buffer, behind it.
    return own_.block ? own_.filled < own_.size : placeInHand() == LargeFrameRule::Place::Whole;
}

size_t FrameStream::ownSize() const { return own_.block ? own_.size : size_t(prefixInHand().bodyLength()); }

bool FrameStream::startOwn(size_t size) {
    const FramePrefix prefix = prefixInHand();
    const size_t offset = prefix.compressedSize != 0 ? EncodedFrame::bodyOffset() : 0;
    LargeBlock block = blocks_ ? blocks_->take(offset + size) : LargeBlock::allocate(offset + size);
    if (!block) return false;
    // The one copy of the bytes that came before the header was known; the rest arrives in place.
    const size_t held = size_t(std::min<uint64_t>(end_ - start_ - FramePrefix::size, prefix.bodyLength()));
    std::memcpy(block.data() + offset, buffer_.get() + start_ + FramePrefix::size, held);
    countCopy(held, true);
    own_.block = std::move(block);
    own_.offset = offset;
    own_.size = size;
    own_.filled = held;
    own_.prefix = prefix;
    consumed(FramePrefix::size + held);
    return true;
}

void FrameStream::endOwn() {
    if (own_.block && blocks_) blocks_->giveBack(std::move(own_.block));
    own_ = OwnBlock{};
}

unsigned char* FrameStream::receiveRoom(size_t* room) {
    if (intoOwnBlock() && (own_.block || startOwn(ownSize()))) {
        *room = own_.size - own_.filled;
        return own_.body() + own_.filled;
    }
    const Room wanted = wantedRoom();
    if (wanted.want == 0) {
        *room = 0;
        return nullptr;
    }
    makeRoom(wanted.want, wanted.need);
    *room = bufferSize_ - end_;
    return buffer_.get() + end_;
}

size_t FrameStream::bytesForNextReceive() {
    if (intoOwnBlock()) {
        const size_t offset = own_.block ? own_.offset : prefixInHand().compressedSize != 0 ? EncodedFrame::bodyOffset() : 0;
        return bufferSize_ + offset + ownSize();
    }
    const Room wanted = wantedRoom();
    return wanted.want == 0 ? bufferSize_ : std::max(bufferSize_, sizeFor(wanted));
}

size_t FrameStream::sizeFor(const Room& wanted) const {
    // The buffer grows only when the room it has (once the held bytes are at its front) is less than needed;
    // it then grows by what is wanted.
    const size_t held = end_ - start_;
    if (bufferSize_ - held >= wanted.need) return bufferSize_;
    return held + wanted.want;
}

void FrameStream::makeRoom(size_t want, size_t need) {
    if (start_ == end_) start_ = end_ = 0;
    if (bufferSize_ - end_ >= need) return;
    if (start_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
        countCopy(end_ - start_, true);
        end_ -= start_;
        start_ = 0;
    }
    if (bufferSize_ - end_ < need) resizeBuffer(end_ + want);
}

void FrameStream::resizeBuffer(size_t size) {
    std::unique_ptr<unsigned char[]> resized(size > 0 ? new unsigned char[size] : nullptr);
    if (end_ > 0 && size > 0) {
        std::memcpy(resized.get(), buffer_.get(), std::min(end_, size));
        countCopy(std::min(end_, size), true);
    }
    buffer_ = std::move(resized);
    bufferSize_ = size;
}

size_t FrameStream::keptFrameBytes() const {
    // A frame in its own block is counted by bufferBytes(); the shared buffer may already hold the next prefix.
    if (own_.block || !sizeRule_ || verdict_ != Verdict::Kept || dropRemaining_ > 0 || end_ - start_ < FramePrefix::size)
        return 0;
    return FramePrefix::size + size_t(prefixInHand().bodyLength());
}

void FrameStream::received(size_t bytes) {
    if (own_.block)
        own_.filled += bytes;
    else
        end_ += bytes;
}

void FrameStream::feed(const unsigned char* bytes, size_t length) {
    // Into a large frame's own block as a receive would write there; anything else at the shared buffer's end.
    while (length > 0 && intoOwnBlock()) {
        size_t room = 0;
        unsigned char* into = receiveRoom(&room);
        if (!into) break;
        const size_t piece = std::min(room, length);
        std::memcpy(into, bytes, piece);
        received(piece);
        bytes += piece;
        length -= piece;
    }
    if (length == 0) return;
    makeRoom(length, length);
    std::memcpy(buffer_.get() + end_, bytes, length);
    end_ += length;
}

void FrameStream::dropHeld() {
    const size_t drop = size_t(std::min<uint64_t>(dropRemaining_, end_ - start_));
    if (drop > 0) consumed(drop);
    dropRemaining_ -= drop;
}

MessagePtr FrameStream::next(FrameStatus* status, int* lz4Result, MSG_HEADER* leftBehind) {
    return std::move(take(status, lz4Result, leftBehind, false).message);
}

ReceivedItem FrameStream::nextItem(FrameStatus* status, int* lz4Result, MSG_HEADER* leftBehind) {
    return take(status, lz4Result, leftBehind, encodedAbove_ > 0);
}

ReceivedItem FrameStream::takeOwn(FrameStatus* status, int* lz4Result, bool mayLeaveEncoded) {
    const FramePrefix prefix = own_.prefix;
    if (own_.filled < prefix.bodyLength()) {
        *status = FrameStatus::NeedMore;
        return ReceivedItem{};
    }
    ReceivedItem item;
    if (prefix.compressedSize == 0) {
        // The block is the message: exactly 33 + dataLen bytes, its header checked against the prefix.
        item.message = Message::fromBlock(std::move(own_.block));
        own_.size = 0;
        *status = FrameStatus::Ok;
    } else if (mayLeaveEncoded && prefix.uncompressedSize > encodedAbove_) {
        // The block is the encoded frame: it is decoded on the receiver's thread.
        item.encoded = EncodedFrame::adopt(prefix, std::move(own_.block), blocks_);
        own_.size = 0;
        *status = FrameStatus::Ok;
    } else {
        item.message = PooledDecode::decode(prefix, own_.body(), blocks_, status, lz4Result);
        countCopy(prefix.uncompressedSize, false);
    }
    endOwn();
    if (!item.empty()) taken_ += costOf(prefix);
    return item;
}

ReceivedItem FrameStream::take(FrameStatus* status, int* lz4Result, MSG_HEADER* leftBehind, bool mayLeaveEncoded) {
    if (own_.block) return takeOwn(status, lz4Result, mayLeaveEncoded);
    dropHeld();
    if (dropRemaining_ > 0 || end_ - start_ < FramePrefix::size) {
        *status = FrameStatus::NeedMore;
        return ReceivedItem{};
    }
    const FramePrefix prefix = prefixInHand();
    if ((*status = judge(prefix)) != FrameStatus::Ok) return ReceivedItem{};
    if (sizeRule_ && verdict(prefix) == Verdict::LeftBehind) {
        // Reported from its header; the whole frame is read past as it comes.
        taken_ += costOf(prefix);
        if (leftBehind) *leftBehind = header_;
        dropRemaining_ = FramePrefix::size + uint64_t(prefix.bodyLength());
        dropHeld();
        *status = FrameStatus::Ok;
        return ReceivedItem{};
    }
    const size_t held = end_ - start_;
    const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
    if (held < frame) {
        *status = FrameStatus::NeedMore;
        return ReceivedItem{};
    }
    ReceivedItem item;
    if (mayLeaveEncoded && prefix.compressedSize != 0 && prefix.uncompressedSize > encodedAbove_) {
        item.encoded = EncodedFrame::copyOf(prefix, buffer_.get() + start_ + FramePrefix::size, blocks_);
        countCopy(prefix.bodyLength(), false);
        *status = item.encoded ? FrameStatus::Ok : FrameStatus::Corrupt;
    } else {
        item.message = PooledDecode::decode(prefix, buffer_.get() + start_ + FramePrefix::size, blocks_, status,
                                            lz4Result);
        countCopy(prefix.uncompressedSize, false);
    }
    if (item.empty()) return item;
    taken_ += costOf(prefix);
    consumed(frame);
    return item;
}

void FrameStream::consumed(size_t bytes) {
    start_ += bytes;
    nextFrame();
    if (start_ != end_) return;
    start_ = end_ = 0;
    // A large frame's room is given back once it is read; the common size stays.
    if (bufferSize_ > FrameReader::keptBufferBytes) resizeBuffer(0);
}

void FrameStream::nextFrame() {
    verdict_ = Verdict::Unknown;  // the next frame's is still to be worked out
    headerKnown_ = false;
    headerScan_ = Lz4HeaderScan{};
    decodeTriedAt_ = 0;
}

void FrameStream::freeBuffers() {
    resizeBuffer(0);
    endOwn();
    start_ = end_ = 0;
    dropRemaining_ = 0;
    nextFrame();
}
