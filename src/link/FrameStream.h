// FrameStream: the frames of a byte stream that arrives in pieces of any size, as a pure parser: the caller
// receives into receiveRoom() and takes whole messages with next(). Both readers of a byte-stream link use it
// (the receive thread's blocking reads and the data-path loop's greedy non-blocking ones).
// Every size is checked by the FrameReader before use; the buffer grows only to hold the frame in hand
// (at most the frame limit plus its prefix) and shrinks back once a large frame is gone.
// A leave-behind rule (one message type over a data length) is applied from the message's header as soon
// as it arrives, for an uncompressed frame: next() reports it, and the rest of its bytes are dropped as they
// come, never held.
//
// Threading: one stream per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/FrameReader.h"

class FrameStream {
public:
    static constexpr size_t receiveChunk = 64 * 1024;  // room offered for one receive at least

    // Uncompressed messages of `type` whose header announces more than `maxDataLen` data bytes are left
    // behind (see next()). One rule per stream; set before the first bytes.
    void leaveBehind(uint8_t type, uint32_t maxDataLen);
    // Where the next receive may write, and how many bytes (*room > 0 unless the stream is corrupt).
    unsigned char* receiveRoom(size_t* room);
    // `bytes` were written at receiveRoom().
    void received(size_t bytes);
    // Copies `bytes` in (tests, fuzzers).
    void feed(const unsigned char* bytes, size_t length);
    // The next whole message (the caller owns it), or nullptr with *status NeedMore (wait for more bytes),
    // Corrupt or DecompressError (the stream cannot go on; *lz4Result holds LZ4's result when it ran), or
    // Ok when a message was left behind by the rule (*leftBehind, when given, holds its data length; call
    // next() again for what follows).
    MSG_HEADER* next(FrameStatus* status, int* lz4Result = nullptr, uint32_t* leftBehind = nullptr);
    // The prefix of the frame in hand (valid when at least 8 bytes are held), for log lines.
    FramePrefix prefixInHand() const;
    size_t heldBytes() const { return end_ - start_; }
    // True while a frame has begun: part of its prefix or body is held, or a left-behind body is being dropped.
    bool midFrame() const { return dropRemaining_ > 0 || end_ > start_; }
    void freeBuffers();

private:
    // Makes room for `want` bytes after the held ones (moves them to the front, grows when needed).
    void makeRoom(size_t want);
    // True when the frame in hand may be one the rule leaves behind: uncompressed and over the size, with its
    // header not yet in hand or naming the ruled type and size.
    bool mayBeLeftBehind(const FramePrefix& prefix) const;
    // Drops held bytes of a left-behind body.
    void dropHeld();

    FrameReader reader_;
    std::vector<unsigned char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool ruled_ = false;
    uint8_t ruledType_ = 0;
    uint32_t ruledMax_ = 0;
    uint64_t dropRemaining_ = 0;  // bytes of a left-behind body still to come
};
