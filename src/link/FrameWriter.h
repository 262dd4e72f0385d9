// FrameWriter: the send side of the frame format, as a pure encoder (no I/O).
//
// A message whose total size (33 + dataLen) is greater than the compression limit (compared unsigned, so a
// negative limit compresses nothing) is offered to LZ4; the LZ4 block is used only when it is smaller than
// the message, otherwise the raw message goes out with compressedSize 0. Messages over 52,428,800 bytes are
// refused. The writer owns the LZ4 scratch buffer (kept up to keptBytes; a larger message's scratch is mapped
// for it alone and freed once its frame is made: only the pages LZ4 writes are touched, so a large message
// that compresses well costs little more than its block); the frame buffer belongs to the caller, who keeps
// it up to keptBytes too (trim()). A large message that goes raw may be left out of its frame
// (rawInPlaceFrom): the caller sends the prefix, then the message from where it is, so it is never copied
// into a frame buffer of its size.
//
// Threading: one writer per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "link/Message.h"

class FrameWriter {
public:
    // The scratch and frame buffers kept between messages: larger ones are given back after each message.
    static constexpr size_t keptBytes = 1024 * 1024;
    static constexpr uint64_t neverInPlace = std::numeric_limits<uint64_t>::max();

    // Writes the frame of `message` into the first *frameLength bytes of `frame` (grown when too small).
    // Returns false, writing nothing, when the message is larger than the frame limit.
    // *compressed tells whether the body is an LZ4 block. A message of at least `rawInPlaceFrom` bytes that
    // goes raw has its prefix written alone (*frameLength is then 8): the message itself is the rest of the
    // frame.
    bool encode(const MSG_HEADER* message, uint32_t compressionLimit, std::vector<unsigned char>* frame,
                uint32_t* frameLength, bool* compressed = nullptr, uint64_t rawInPlaceFrom = neverInPlace);
    // Frees `buffer` (a caller's frame buffer) once it has grown beyond keptBytes.
    static void trim(std::vector<unsigned char>* buffer);

    // Drops the LZ4 scratch buffer.
    void freeBuffers();
    // Bytes the writer keeps between messages.
    size_t heldBytes() const { return compressedBuffer_.capacity(); }

private:
    std::vector<unsigned char> compressedBuffer_;  // the scratch of messages up to keptBytes
};
