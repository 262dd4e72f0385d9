// EncodedFrame: an LZ4 frame taken whole off a link but not yet decoded: its prefix and its compressed body
// in one large block (LargeBlock), the frame at its front. A link's reader hands one on instead of a message
// when decoding it could take long (it may decode to 255 times its size), so that the receiver decodes it on
// a thread of its own.
//
// Ownership: made by copyOf() or adopt() in its owning handle (EncodedFramePtr); dropping the handle gives the
// block back to the pool it was made with, else frees it. A large message it decodes to is decoded into a
// block of that pool (PooledDecode), which goes back there once the message has gone out.
// Threading: a frame is used by one thread at a time; decode() touches nothing else.
#pragma once

#include <cstddef>
#include <memory>

#include "link/FrameReader.h"
#include "link/LargeBlock.h"

class LargeBlockPool;

class EncodedFrame;
struct EncodedFrameDeleter {
    void operator()(EncodedFrame* frame) const;
};
using EncodedFramePtr = std::unique_ptr<EncodedFrame, EncodedFrameDeleter>;

class EncodedFrame {
public:
    // A copy of the frame `prefix` whose body (prefix.bodyLength() bytes) is at `body`, made with `pool` (not
    // owned, outlives the frame; null: none); empty when no memory could be had.
    static EncodedFramePtr copyOf(const FramePrefix& prefix, const unsigned char* body, LargeBlockPool* pool = nullptr);
    // Where a frame's body starts in its block.
    static size_t bodyOffset();
    // The frame `prefix` made in `block` (at least bodyOffset() + prefix.bodyLength() bytes, the body already
    // received at bodyOffset()), without copying: the frame owns the block from now on, and gives it back to
    // `pool` (not owned, outlives the frame; null: the block is freed) when it goes. Empty for an empty block.
    static EncodedFramePtr adopt(const FramePrefix& prefix, LargeBlock block, LargeBlockPool* pool);

    const FramePrefix& prefix() const { return prefix_; }
    // The size of the message it decodes to.
    size_t decodedBytes() const { return prefix_.uncompressedSize; }
    // Decodes only the message's header into `header`: a receiver that has no use for the message's type need
    // not decode the rest. False when the block does not give a header.
    bool peekHeader(MSG_HEADER* header) const;
    // Decodes it into a message (a large one in a block of its pool); empty with *status (Corrupt or
    // DecompressError) and *lz4Result (LZ4's result, when it ran) as FrameReader::decodeBody gives them.
    MessagePtr decode(FrameStatus* status, int* lz4Result) const;

private:
    friend struct EncodedFrameDeleter;
    EncodedFrame(const FramePrefix& prefix, LargeBlockPool* pool) : prefix_(prefix), pool_(pool) {}
    const unsigned char* body() const { return reinterpret_cast<const unsigned char*>(this + 1); }

    FramePrefix prefix_;
    LargeBlockPool* pool_;  // where the block goes back to and a large message's block comes from; null: none
};
