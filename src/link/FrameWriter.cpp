#include "link/FrameWriter.h"

#include <cstring>

#include <lz4.h>

#include "link/FrameReader.h"
#include "link/MessageFields.h"

bool FrameWriter::encode(const MSG_HEADER* message, uint32_t compressionLimit, std::vector<unsigned char>* frame,
                         uint32_t* frameLength, bool* compressed) {
    const uint64_t total = Message::totalSize(message);
    if (total > FrameReader::maxFrameSize) return false;
    const char* body = reinterpret_cast<const char*>(message);
    uint32_t compressedSize = 0;
    if (total > compressionLimit) {
        if (compressedBuffer_.size() < total) compressedBuffer_.resize(total);
        int result = LZ4_compress_default(body, reinterpret_cast<char*>(compressedBuffer_.data()), int(total),
                                          int(total));
        if (result > 0 && uint64_t(result) < total) {
            compressedSize = uint32_t(result);
            body = reinterpret_cast<const char*>(compressedBuffer_.data());
        }
    }
    const uint32_t bodyLength = compressedSize ? compressedSize : uint32_t(total);
    *frameLength = FramePrefix::size + bodyLength;
    if (frame->size() < *frameLength) frame->resize(*frameLength);
    MessageFields::writeU32(frame->data(), compressedSize);
    MessageFields::writeU32(frame->data() + 4, uint32_t(total));
    std::memcpy(frame->data() + FramePrefix::size, body, bodyLength);
    if (compressed) *compressed = compressedSize != 0;
    return true;
}

void FrameWriter::freeBuffers() { std::vector<unsigned char>().swap(compressedBuffer_); }
