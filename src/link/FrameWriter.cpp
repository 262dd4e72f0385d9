#include "link/FrameWriter.h"

#include <cstring>
#include <memory>
#include <new>

#include <lz4.h>

#include "link/FrameReader.h"
#include "link/MessageFields.h"

bool FrameWriter::encode(const MSG_HEADER* message, uint32_t compressionLimit, std::vector<unsigned char>* frame,
                         uint32_t* frameLength, bool* compressed, uint64_t rawInPlaceFrom) {
    const uint64_t total = Message::totalSize(message);
    if (total > FrameReader::maxFrameSize) return false;
    const char* body = reinterpret_cast<const char*>(message);
    uint32_t compressedSize = 0;
    std::unique_ptr<unsigned char[]> largeScratch;
    if (total > compressionLimit) {
        // The block must be smaller than the message to be used: the scratch holds no more. A large message's
        // scratch is mapped for it alone and unmapped after: only the pages LZ4 writes (its block) are ever
        // touched, and nothing of it stays.
        unsigned char* scratch = nullptr;
        if (total <= keptBytes) {
            if (compressedBuffer_.size() < total) compressedBuffer_.resize(total);
            scratch = compressedBuffer_.data();
        } else {
            largeScratch.reset(new (std::nothrow) unsigned char[size_t(total)]);
            scratch = largeScratch.get();
        }
        const int result =
            scratch ? LZ4_compress_default(body, reinterpret_cast<char*>(scratch), int(total), int(total)) : 0;
        if (result > 0 && uint64_t(result) < total) {
            compressedSize = uint32_t(result);
            body = reinterpret_cast<const char*>(scratch);
        }
    }
    const bool inPlace = compressedSize == 0 && total >= rawInPlaceFrom;
    const uint32_t bodyLength = inPlace ? 0 : compressedSize ? compressedSize : uint32_t(total);
    *frameLength = FramePrefix::size + bodyLength;
    if (frame->size() < *frameLength) frame->resize(*frameLength);
    MessageFields::writeU32(frame->data(), compressedSize);
    MessageFields::writeU32(frame->data() + 4, uint32_t(total));
    std::memcpy(frame->data() + FramePrefix::size, body, bodyLength);
    if (compressed) *compressed = compressedSize != 0;
    return true;
}

void FrameWriter::trim(std::vector<unsigned char>* buffer) {
    if (buffer->capacity() > keptBytes) std::vector<unsigned char>().swap(*buffer);
}

void FrameWriter::freeBuffers() { std::vector<unsigned char>().swap(compressedBuffer_); }
