#include "link/FrameStream.h"

#include <algorithm>
#include <cstring>

void FrameStream::leaveBehind(uint8_t type, uint32_t maxDataLen) {
    ruled_ = true;
    ruledType_ = type;
    ruledMax_ = maxDataLen;
}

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
    return FrameReader::parsePrefix(buffer_.data() + start_);
}

uint64_t FrameStream::costOf(const FramePrefix& prefix) {
    return FramePrefix::size + uint64_t(std::max(prefix.compressedSize, prefix.uncompressedSize));
}

FrameStatus FrameStream::judge(const FramePrefix& prefix) const {
    const FrameStatus status = FrameReader::checkPrefix(prefix, frameLimit_);
    if (status != FrameStatus::Ok) return status;
    if (allowance_ != noAllowance && taken_ + costOf(prefix) > allowance_) return FrameStatus::OverLimit;
    return FrameStatus::Ok;
}

FrameStatus FrameStream::refusal() const {
    if (dropRemaining_ > 0 || end_ - start_ < FramePrefix::size) return FrameStatus::Ok;
    return judge(prefixInHand());
}

bool FrameStream::mayBeLeftBehind(const FramePrefix& prefix) const {
    if (!ruled_ || prefix.compressedSize != 0 || prefix.uncompressedSize <= Message::headerSize + uint64_t(ruledMax_))
        return false;
    if (end_ - start_ < FramePrefix::size + Message::headerSize) return true;
    MSG_HEADER header;
    std::memcpy(&header, buffer_.data() + start_ + FramePrefix::size, sizeof header);
    // A header that disagrees with its frame is read on and reported as corrupt by the decoder.
    return header.type == ruledType_ && header.dataLen > ruledMax_ &&
           Message::headerSize + uint64_t(header.dataLen) == prefix.uncompressedSize;
}

unsigned char* FrameStream::receiveRoom(size_t* room) {
    size_t want = receiveChunk;
    if (dropRemaining_ == 0 && end_ - start_ >= FramePrefix::size) {
        const FramePrefix prefix = prefixInHand();
        if (judge(prefix) != FrameStatus::Ok) {
            *room = 0;
            return nullptr;
        }
        // Room for more of the frame as it comes: about as much again as is held, never beyond the frame, so
        // a frame that announces much and sends little holds little. A left-behind frame is never held.
        const size_t held = end_ - start_;
        const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
        if (!mayBeLeftBehind(prefix) && frame > held + want) want = std::min(frame - held, std::max(want, held));
    }
    makeRoom(want);
    *room = buffer_.size() - end_;
    return buffer_.data() + end_;
}

void FrameStream::makeRoom(size_t want) {
    if (start_ == end_) start_ = end_ = 0;
    if (buffer_.size() - end_ >= want) return;
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < want) buffer_.resize(end_ + want);
}

void FrameStream::received(size_t bytes) { end_ += bytes; }

void FrameStream::feed(const unsigned char* bytes, size_t length) {
    makeRoom(length);
    std::memcpy(buffer_.data() + end_, bytes, length);
    end_ += length;
}

void FrameStream::dropHeld() {
    const size_t drop = size_t(std::min<uint64_t>(dropRemaining_, end_ - start_));
    start_ += drop;
    dropRemaining_ -= drop;
    if (start_ == end_) start_ = end_ = 0;
}

MSG_HEADER* FrameStream::next(FrameStatus* status, int* lz4Result, uint32_t* leftBehind) {
    return take(status, lz4Result, leftBehind, false).message;
}

ReceivedItem FrameStream::nextItem(FrameStatus* status, int* lz4Result, uint32_t* leftBehind) {
    return take(status, lz4Result, leftBehind, encodedAbove_ > 0);
}

ReceivedItem FrameStream::take(FrameStatus* status, int* lz4Result, uint32_t* leftBehind, bool mayLeaveEncoded) {
    dropHeld();
    if (dropRemaining_ > 0 || end_ - start_ < FramePrefix::size) {
        *status = FrameStatus::NeedMore;
        return ReceivedItem{};
    }
    const FramePrefix prefix = prefixInHand();
    if ((*status = judge(prefix)) != FrameStatus::Ok) return ReceivedItem{};
    const size_t held = end_ - start_;
    if (held >= FramePrefix::size + Message::headerSize && mayBeLeftBehind(prefix)) {
        MSG_HEADER header;
        std::memcpy(&header, buffer_.data() + start_ + FramePrefix::size, sizeof header);
        taken_ += costOf(prefix);
        start_ += FramePrefix::size + Message::headerSize;
        dropRemaining_ = header.dataLen;
        dropHeld();
        if (leftBehind) *leftBehind = header.dataLen;
        *status = FrameStatus::Ok;
        return ReceivedItem{};
    }
    const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
    if (held < frame) {
        *status = FrameStatus::NeedMore;
        return ReceivedItem{};
    }
    ReceivedItem item;
    if (mayLeaveEncoded && prefix.compressedSize != 0 && prefix.uncompressedSize > encodedAbove_) {
        item.encoded = EncodedFrame::copyOf(prefix, buffer_.data() + start_ + FramePrefix::size);
        *status = item.encoded ? FrameStatus::Ok : FrameStatus::Corrupt;
    } else {
        size_t length = 0;
        item.message = reader_.parseFrame(buffer_.data() + start_, held, &length, status, lz4Result);
    }
    if (item.empty()) return item;
    taken_ += costOf(prefix);
    consumed(frame);
    return item;
}

void FrameStream::consumed(size_t bytes) {
    start_ += bytes;
    if (start_ != end_) return;
    start_ = end_ = 0;
    // A large frame's room is given back once it is read; the common size stays.
    if (buffer_.size() > FrameReader::keptBufferBytes) std::vector<unsigned char>().swap(buffer_);
}

void FrameStream::freeBuffers() {
    std::vector<unsigned char>().swap(buffer_);
    start_ = end_ = 0;
    dropRemaining_ = 0;
    reader_.freeBuffers();
}
