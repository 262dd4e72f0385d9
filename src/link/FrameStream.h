// FrameStream: the frames of a byte stream that arrives in pieces of any size, as a pure parser: the caller
// receives into receiveRoom() and takes whole messages with next() or nextItem(). Both readers of a
// byte-stream link use it (the receive thread's blocking reads and the data-path loop's greedy non-blocking
// ones).
//
// Memory follows the bytes that arrived, never the size a frame announces: every size is checked by the
// FrameReader before use, and the room offered for the frame in hand grows with what has come of it (about
// as much again as is held, at least receiveChunk), up to the frame's own size; the buffer shrinks back once
// a large frame is gone.
// A limit of the moment (limit(): a link that has not logged in yet) refuses any frame over a small size and
// any frame that would take the bytes taken so far past a small allowance (OverLimit), before anything of it
// is held beyond one receive's room.
// A leave-behind rule (one message type over a data length) is applied from the message's header as soon
// as it arrives, for an uncompressed frame: next() reports it, and the rest of its bytes are dropped as they
// come, never held.
// nextItem() may hand an LZ4 frame on encoded (leaveEncodedAbove()), so that a receiver with a thread of its
// own decodes it there.
//
// Threading: one stream per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "link/FrameReader.h"
#include "link/ReceivedItem.h"

class FrameStream {
public:
    static constexpr size_t receiveChunk = 64 * 1024;  // room offered for one receive at least

    // Uncompressed messages of `type` whose header announces more than `maxDataLen` data bytes are left
    // behind (see next()). One rule per stream; set before the first bytes.
    void leaveBehind(uint8_t type, uint32_t maxDataLen);
    // From the next frame on: a frame with either size over `maxFrame`, or one that would take the bytes of
    // the frames taken since this call past `allowance` (each counted with the larger of its sizes, on the
    // link or decoded), is refused (OverLimit) and the stream cannot go on.
    void limit(uint32_t maxFrame, uint64_t allowance);
    // Back to the format's own limit (FrameReader::maxFrameSize), with no allowance.
    void liftLimit();
    // nextItem() hands LZ4 frames that decode to more than `bytes` on encoded (0, the default: none).
    void leaveEncodedAbove(uint32_t bytes) { encodedAbove_ = bytes; }

    // Where the next receive may write, and how many bytes (*room > 0); nullptr (and *room 0) when the frame
    // in hand cannot be taken (refusal() says why).
    unsigned char* receiveRoom(size_t* room);
    // Why the frame in hand cannot be taken: Corrupt or OverLimit (Ok while it can).
    FrameStatus refusal() const;
    // `bytes` were written at receiveRoom().
    void received(size_t bytes);
    // Copies `bytes` in (tests, fuzzers).
    void feed(const unsigned char* bytes, size_t length);
    // The next whole message, decoded (the caller owns it), or nullptr with *status NeedMore (wait for more
    // bytes), Corrupt, OverLimit or DecompressError (the stream cannot go on; *lz4Result holds LZ4's result
    // when it ran), or Ok when a message was left behind by the rule (*leftBehind, when given, holds its data
    // length; call next() again for what follows).
    MSG_HEADER* next(FrameStatus* status, int* lz4Result = nullptr, uint32_t* leftBehind = nullptr);
    // As next(), but an LZ4 frame over the leaveEncodedAbove() size comes encoded, undecoded.
    ReceivedItem nextItem(FrameStatus* status, int* lz4Result = nullptr, uint32_t* leftBehind = nullptr);
    // The prefix of the frame in hand (valid when at least 8 bytes are held), for log lines.
    FramePrefix prefixInHand() const;
    size_t heldBytes() const { return end_ - start_; }
    // Bytes of memory the stream holds now (its buffer).
    size_t bufferBytes() const { return buffer_.capacity(); }
    // True while a frame has begun: part of its prefix or body is held, or a left-behind body is being dropped.
    bool midFrame() const { return dropRemaining_ > 0 || end_ > start_; }
    void freeBuffers();

private:
    static constexpr uint64_t noAllowance = std::numeric_limits<uint64_t>::max();

    // What a frame counts against the allowance: its bytes on the link or decoded, whichever is more.
    static uint64_t costOf(const FramePrefix& prefix);
    // Ok, Corrupt or OverLimit for the frame of `prefix`, under the limit of the moment.
    FrameStatus judge(const FramePrefix& prefix) const;
    // Makes room for `want` bytes after the held ones (moves them to the front, grows when needed).
    void makeRoom(size_t want);
    // True when the frame in hand may be one the rule leaves behind: uncompressed and over the size, with its
    // header not yet in hand or naming the ruled type and size.
    bool mayBeLeftBehind(const FramePrefix& prefix) const;
    // Drops held bytes of a left-behind body.
    void dropHeld();
    // The frame in hand as an item (decoded, or encoded when `mayLeaveEncoded`), as next()/nextItem() say.
    ReceivedItem take(FrameStatus* status, int* lz4Result, uint32_t* leftBehind, bool mayLeaveEncoded);
    // `bytes` of the buffer's front were taken: gives a large frame's room back once the buffer is empty.
    void consumed(size_t bytes);

    FrameReader reader_;
    std::vector<unsigned char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool ruled_ = false;
    uint8_t ruledType_ = 0;
    uint32_t ruledMax_ = 0;
    uint64_t dropRemaining_ = 0;  // bytes of a left-behind body still to come
    uint32_t frameLimit_ = FrameReader::maxFrameSize;
    uint64_t allowance_ = noAllowance;  // bytes of frames that may be taken under the limit
    uint64_t taken_ = 0;                // bytes of frames taken since limit()
    uint32_t encodedAbove_ = 0;
};
