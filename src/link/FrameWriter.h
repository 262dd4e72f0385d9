// FrameWriter: the send side of the frame format, as a pure encoder (no I/O).
//
// A message whose total size (33 + dataLen) is greater than the compression limit (compared unsigned, so a
// negative limit compresses nothing) is offered to LZ4; the LZ4 block is used only when it is smaller than
// the message, otherwise the raw message goes out with compressedSize 0. Messages over 52,428,800 bytes are
// refused. The writer owns the LZ4 scratch buffer; the frame buffer belongs to the caller (both only grow).
//
// Threading: one writer per link, used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "link/Message.h"

class FrameWriter {
public:
    // Writes the frame of `message` into the first *frameLength bytes of `frame` (grown when too small).
    // Returns false, writing nothing, when the message is larger than the frame limit.
    // *compressed tells whether the body is an LZ4 block.
    bool encode(const MSG_HEADER* message, uint32_t compressionLimit, std::vector<unsigned char>* frame,
                uint32_t* frameLength, bool* compressed = nullptr);

    // Drops the LZ4 scratch buffer.
    void freeBuffers();

private:
    std::vector<unsigned char> compressedBuffer_;
};
