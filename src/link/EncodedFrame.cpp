/*
 * Places a frame's prefix and pool pointer at the front of a LargeBlock by placement new, with the
 * compressed body right after it at bodyOffset(). copyOf() copies a body into a fresh block, while
 * adopt() takes a block that already holds one. The deleter undoes this: it runs the destructor,
 * wraps the raw memory as a LargeBlock again and gives it back to the pool, or lets the handle
 * free it. Decoding and header peeks read the body just past the frame object.
 */
#include "link/EncodedFrame.h"

#include <cstring>
#include <new>
#include <utility>

#include <lz4.h>

#include "link/LargeBlockPool.h"
#include "link/PooledDecode.h"

EncodedFramePtr EncodedFrame::copyOf(const FramePrefix& prefix, const unsigned char* body, LargeBlockPool* pool) {
    // Sized for the frame object plus the whole body, so that body() (this + 1) lands on the
    // copied bytes.
    LargeBlock block = LargeBlock::allocate(bodyOffset() + prefix.bodyLength());
    if (!block) return nullptr;
    std::memcpy(block.data() + bodyOffset(), body, prefix.bodyLength());
    return adopt(prefix, std::move(block), pool);
}

size_t EncodedFrame::bodyOffset() { return sizeof(EncodedFrame); }

EncodedFramePtr EncodedFrame::adopt(const FramePrefix& prefix, LargeBlock block, LargeBlockPool* pool) {
    if (!block) return nullptr;
    return EncodedFramePtr(new (block.release()) EncodedFrame(prefix, pool));
}

void EncodedFrameDeleter::operator()(EncodedFrame* frame) const {
    // Read before the destructor runs, since the frame's fields are gone after it.
    LargeBlockPool* const pool = frame->pool_;
    frame->~EncodedFrame();
    LargeBlock block = LargeBlock::adopt(frame);
    if (pool) pool->giveBack(std::move(block));  // else the handle frees it
}

MessagePtr EncodedFrame::decode(FrameStatus* status, int* lz4Result) const {
    return PooledDecode::decode(prefix_, body(), pool_, status, lz4Result);
}

bool EncodedFrame::peekHeader(MSG_HEADER* header) const {
    char bytes[Message::headerSize];
    const int decoded = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(body()), bytes,
                                                    int(prefix_.compressedSize), int(sizeof bytes), int(sizeof bytes));
    if (decoded < int(sizeof bytes)) return false;
    std::memcpy(header, bytes, sizeof bytes);
    return true;
}
