#include "link/EncodedFrame.h"

#include <cstdlib>
#include <cstring>
#include <new>

EncodedFrame* EncodedFrame::copyOf(const FramePrefix& prefix, const unsigned char* body) {
    void* block = std::malloc(sizeof(EncodedFrame) + prefix.bodyLength());
    if (!block) return nullptr;
    auto* frame = new (block) EncodedFrame(prefix);
    std::memcpy(frame + 1, body, prefix.bodyLength());
    return frame;
}

void EncodedFrame::release(EncodedFrame* frame) {
    if (!frame) return;
    frame->~EncodedFrame();
    std::free(frame);
}

MSG_HEADER* EncodedFrame::decode(FrameStatus* status, int* lz4Result) const {
    return FrameReader::decodeBody(prefix_, body(), status, lz4Result);
}
