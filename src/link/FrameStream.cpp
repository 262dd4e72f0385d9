#include "link/FrameStream.h"

#include <algorithm>
#include <cstring>

void FrameStream::leaveBehind(uint8_t type, uint32_t maxDataLen) {
    ruled_ = true;
    ruledType_ = type;
    ruledMax_ = maxDataLen;
}

FramePrefix FrameStream::prefixInHand() const {
    if (end_ - start_ < FramePrefix::size) return FramePrefix{};
    return FrameReader::parsePrefix(buffer_.data() + start_);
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
        if (FrameReader::checkPrefix(prefix) != FrameStatus::Ok) {
            *room = 0;
            return nullptr;
        }
        // Room for the whole frame, unless it may be one that is left behind: that one is never held.
        const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
        if (!mayBeLeftBehind(prefix) && frame > end_ - start_ + want) want = frame - (end_ - start_);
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
    dropHeld();
    if (dropRemaining_ > 0) {
        *status = FrameStatus::NeedMore;
        return nullptr;
    }
    if (end_ - start_ >= FramePrefix::size + Message::headerSize) {
        const FramePrefix prefix = prefixInHand();
        if (FrameReader::checkPrefix(prefix) == FrameStatus::Ok && mayBeLeftBehind(prefix)) {
            MSG_HEADER header;
            std::memcpy(&header, buffer_.data() + start_ + FramePrefix::size, sizeof header);
            start_ += FramePrefix::size + Message::headerSize;
            dropRemaining_ = header.dataLen;
            dropHeld();
            if (leftBehind) *leftBehind = header.dataLen;
            *status = FrameStatus::Ok;
            return nullptr;
        }
    }
    size_t consumed = 0;
    MSG_HEADER* message = reader_.parseFrame(buffer_.data() + start_, end_ - start_, &consumed, status, lz4Result);
    start_ += consumed;
    if (start_ == end_) {
        start_ = end_ = 0;
        // A large frame's room is given back once it is read; the common size stays.
        if (buffer_.size() > FrameReader::keptBufferBytes) std::vector<unsigned char>().swap(buffer_);
    }
    return message;
}

void FrameStream::freeBuffers() {
    std::vector<unsigned char>().swap(buffer_);
    start_ = end_ = 0;
    dropRemaining_ = 0;
    reader_.freeBuffers();
}
