#include "link/EncodedFrame.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <lz4.h>

EncodedFramePtr EncodedFrame::copyOf(const FramePrefix& prefix, const unsigned char* body) {
    void* block = std::malloc(sizeof(EncodedFrame) + prefix.bodyLength());
    if (!block) return nullptr;
    EncodedFramePtr frame(new (block) EncodedFrame(prefix));
    std::memcpy(frame.get() + 1, body, prefix.bodyLength());
    return frame;
}

size_t EncodedFrame::bodyOffset() { return sizeof(EncodedFrame); }

EncodedFramePtr EncodedFrame::adopt(const FramePrefix& prefix, unsigned char* block) {
    return EncodedFramePtr(new (block) EncodedFrame(prefix));
}

void EncodedFrameDeleter::operator()(EncodedFrame* frame) const {
    frame->~EncodedFrame();
    std::free(frame);
}

MessagePtr EncodedFrame::decode(FrameStatus* status, int* lz4Result) const {
    return FrameReader::decodeBody(prefix_, body(), status, lz4Result);
}

bool EncodedFrame::peekHeader(MSG_HEADER* header) const {
    char bytes[Message::headerSize];
    const int decoded = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(body()), bytes,
                                                    int(prefix_.compressedSize), int(sizeof bytes), int(sizeof bytes));
    if (decoded < int(sizeof bytes)) return false;
    std::memcpy(header, bytes, sizeof bytes);
    return true;
}
