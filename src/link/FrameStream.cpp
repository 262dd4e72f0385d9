#include "link/FrameStream.h"

#include <cstring>

FramePrefix FrameStream::prefixInHand() const {
    if (end_ - start_ < FramePrefix::size) return FramePrefix{};
    return FrameReader::parsePrefix(buffer_.data() + start_);
}

unsigned char* FrameStream::receiveRoom(size_t* room) {
    size_t want = receiveChunk;
    if (end_ - start_ >= FramePrefix::size) {
        const FramePrefix prefix = prefixInHand();
        if (FrameReader::checkPrefix(prefix) != FrameStatus::Ok) {
            *room = 0;
            return nullptr;
        }
        const size_t frame = FramePrefix::size + size_t(prefix.bodyLength());
        if (frame > end_ - start_ + want) want = frame - (end_ - start_);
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

MSG_HEADER* FrameStream::next(FrameStatus* status, int* lz4Result) {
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
    reader_.freeBuffers();
}
