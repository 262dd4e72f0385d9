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
// A size rule (leaveBehindOver(): the most data bytes a message may carry, from its header) is applied as
// soon as the header is in hand: for an uncompressed frame its first 33 body bytes, for an LZ4 frame as soon
// as the bytes held decode to them. next() reports a message over it, and the rest of its bytes are dropped
// as they come, never held. Until the header is known, the room for the frame grows by one receive at a
// time only. A header that disagrees with its frame's size is corrupt at once.
// nextItem() may hand an LZ4 frame on encoded (leaveEncodedAbove()), so that a receiver with a thread of its
// own decodes it there.
// Where a frame's bytes are received (the shared buffer, or a block of its own) is link/LargeFrameRule's rule,
// stated in its header. A large frame's block is handed over, not copied: a raw frame's block becomes its
// message (Message::fromBlock); an LZ4 frame's block is either handed on whole as its encoded frame
// (EncodedFrame::adopt, to be decoded elsewhere; the block goes back to the pool when the frame goes), or
// decoded here and given back to the pool at once. So the stream copies a frame's bytes at most once. A large
// LZ4 message, wherever it is decoded, is decoded into a block of the pool (PooledDecode).
// Every byte it copies is counted (copiedBytes()); what it copies to grow or move its buffers, which makes no
// item, is told apart (takeBufferCopies()) for the reader to charge to its turn.
//
// Threading: one stream per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "link/FrameReader.h"
#include "link/LargeBlockPool.h"
#include "link/LargeFrameRule.h"
#include "link/Lz4HeaderScan.h"
#include "link/ReceivedItem.h"

class FrameStream {
public:
    static constexpr size_t receiveChunk = 64 * 1024;  // room offered for one receive at least
    static constexpr size_t leastRoom = 4 * 1024;      // room below which the buffer grows by receiveChunk

    // The most data bytes the message of `header` may carry; one that announces more is left behind.
    using SizeRule = std::function<uint32_t(const MSG_HEADER& header)>;
    // Messages over `rule` are left behind (see next()). One rule per stream; set before the first bytes.
    void leaveBehindOver(SizeRule rule) { sizeRule_ = std::move(rule); }
    // From the next frame on: a frame with either size over `maxFrame`, or one that would take the bytes of
    // the frames taken since this call past `allowance` (each counted with the larger of its sizes, on the
    // link or decoded), is refused (OverLimit) and the stream cannot go on.
    void limit(uint32_t maxFrame, uint64_t allowance);
    // Back to the format's own limit (FrameReader::maxFrameSize), with no allowance.
    void liftLimit();
    // nextItem() hands LZ4 frames that decode to more than `bytes` on encoded (0, the default: none).
    void leaveEncodedAbove(uint32_t bytes) { encodedAbove_ = bytes; }

    // Large frames' blocks come from `pool` (not owned; it outlives the stream and what it hands on) and go
    // back to it; without one they are taken from the heap and freed. Set before the first bytes.
    void useBlocks(LargeBlockPool& pool) { blocks_ = &pool; }

    // Where the next receive may write, and how many bytes (*room > 0); nullptr (and *room 0) when the frame
    // in hand cannot be taken (refusal() says why).
    unsigned char* receiveRoom(size_t* room);
    // The bytes of memory the buffer takes once receiveRoom() has made room for the next receive (what it
    // takes now when no growth is needed): a reader that must ask for memory asks for this first.
    size_t bytesForNextReceive();
    // Why the frame in hand cannot be taken: Corrupt or OverLimit (Ok while it can).
    FrameStatus refusal();
    // `bytes` were written at receiveRoom().
    void received(size_t bytes);
    // Copies `bytes` in (tests, fuzzers).
    void feed(const unsigned char* bytes, size_t length);
    // The next whole message, decoded, or an empty one with *status NeedMore (wait for more
    // bytes), Corrupt, OverLimit or DecompressError (the stream cannot go on; *lz4Result holds LZ4's result
    // when it ran), or Ok when a message was left behind by the rule (*leftBehind, when given, holds its
    // header, with the data length it announced; call next() again for what follows).
    MessagePtr next(FrameStatus* status, int* lz4Result = nullptr, MSG_HEADER* leftBehind = nullptr);
    // As next(), but an LZ4 frame over the leaveEncodedAbove() size comes encoded, undecoded.
    ReceivedItem nextItem(FrameStatus* status, int* lz4Result = nullptr, MSG_HEADER* leftBehind = nullptr);
    // The prefix of the frame in hand (valid when at least 8 bytes are held), for log lines.
    FramePrefix prefixInHand() const;
    size_t heldBytes() const { return end_ - start_ + (own_.block ? FramePrefix::size + own_.filled : 0); }
    // Bytes of memory the stream holds now (its buffer, and a large frame's own block).
    size_t bufferBytes() const { return bufferSize_ + (own_.block ? own_.offset + own_.size : 0); }
    // Of them, the buffer the frames share (a frame of up to LargeFrameRule::stream.largeFrom, and any frame
    // whose header is not known: it never grows much past that).
    size_t sharedBufferBytes() const { return bufferSize_; }
    // The whole size of the frame in hand (prefix and body) once the size rule has kept it, else 0 (no rule,
    // its header not judged yet, left behind, or already in its own block, which bufferBytes() counts): a
    // reader that asks for memory asks for all of it at once.
    size_t keptFrameBytes() const;
    // True while a frame has begun: part of its prefix or body is held, or a left-behind body is being dropped.
    bool midFrame() const { return dropRemaining_ > 0 || end_ > start_ || own_.block; }
    // Bytes copied in all: into a buffer or a message, moved, or decoded.
    uint64_t copiedBytes() const { return copiedBytes_; }
    // Bytes copied to grow or move buffers (and into a large frame's block), and looked at for a header, since
    // the last call: the work that makes no item.
    size_t takeBufferCopies() { return std::exchange(bufferCopies_, 0); }
    void freeBuffers();

private:
    static constexpr uint64_t noAllowance = std::numeric_limits<uint64_t>::max();
    // What the size rule makes of the frame in hand, once its header is known.
    enum class Verdict { Unknown, Kept, LeftBehind, Corrupt };

    // What a frame counts against the allowance: its bytes on the link or decoded, whichever is more.
    static uint64_t costOf(const FramePrefix& prefix);
    // Ok, Corrupt or OverLimit for the frame of `prefix`, under the limit of the moment and its header.
    FrameStatus judge(const FramePrefix& prefix);
    // The room after the held bytes that the next receive needs at least, and what the buffer grows by when
    // it has less (both 0 when the frame in hand cannot be taken).
    struct Room {
        size_t want, need;
    };
    Room wantedRoom();
    // The buffer's size once receiveRoom() has made `wanted` room.
    size_t sizeFor(const Room& wanted) const;
    // Makes room after the held ones: at least `need` bytes, and `want` when it must grow (moves them to the
    // front first).
    void makeRoom(size_t want, size_t need);
    // The rule's verdict on the frame of `prefix` in hand (worked out once its header is held, then kept).
    Verdict verdict(const FramePrefix& prefix);
    // Whether the `body` bytes held of the frame of `prefix` give its header (*header); sets the verdict
    // Corrupt when an LZ4 body's bytes can no longer give one.
    bool headerInHand(const FramePrefix& prefix, size_t body, MSG_HEADER* header);
    // The frame in hand is gone: the next one's verdict and header are still to be worked out.
    void nextFrame();
    // Drops held bytes of a left-behind body.
    void dropHeld();
    // The frame in hand as an item (decoded, or encoded when `mayLeaveEncoded`), as next()/nextItem() say.
    ReceivedItem take(FrameStatus* status, int* lz4Result, MSG_HEADER* leftBehind, bool mayLeaveEncoded);
    // `bytes` of the buffer's front were taken: gives a large frame's room back once the buffer is empty.
    void consumed(size_t bytes);

    // Where the frame in hand goes now (Shared until its header is known; Whole once it has its own block).
    LargeFrameRule::Place placeInHand();
    // True when the next receive goes into the frame's own block (started by receiveRoom()).
    bool intoOwnBlock();
    // The body size of the frame in hand (its own block's size).
    size_t ownSize() const;
    // Moves the frame in hand into a block of its own of `size` body bytes (the held bytes copied once);
    // false when no memory could be had (it stays in the shared buffer).
    bool startOwn(size_t size);
    // The frame of the own block as an item once it is whole (empty with *status NeedMore before).
    ReceivedItem takeOwn(FrameStatus* status, int* lz4Result, bool mayLeaveEncoded);
    // Gives the own block back to its pool (or frees it) and ends the frame's large state.
    void endOwn();
    void countLook(size_t bytes) { bufferCopies_ += bytes; }
    void countCopy(size_t bytes, bool bufferCopy) {
        copiedBytes_ += bytes;
        if (bufferCopy) bufferCopies_ += bytes;
    }

    // Gives the buffer `size` bytes, the held ones kept at its front; the new bytes are not filled (the room of
    // a receive is written before it is read, and a large room costs memory only as bytes arrive in it).
    void resizeBuffer(size_t size);

    std::unique_ptr<unsigned char[]> buffer_;
    size_t bufferSize_ = 0;
    size_t start_ = 0, end_ = 0;
    SizeRule sizeRule_;
    Verdict verdict_ = Verdict::Unknown;  // of the frame in hand; Unknown again at the next frame
    MSG_HEADER header_{};                 // the frame in hand's header, once known
    bool headerKnown_ = false;            // header_ holds the frame in hand's
    // Bytes the LZ4 decoder may need beyond where the scan found the header's (measured: at most 14).
    static constexpr size_t decoderLookahead = 64;
    Lz4HeaderScan headerScan_;            // how far the frame in hand's LZ4 body gives its header
    size_t decodeTriedAt_ = 0;            // body bytes held when its header was last tried (0: never)
    // A large frame's own block: a raw frame's body (its message), or an LZ4 frame as an EncodedFrame (its
    // body from `offset` on); `size` bytes of body (the whole), `filled` of them received.
    struct OwnBlock {
        LargeBlock block;
        size_t offset = 0;
        size_t size = 0;
        size_t filled = 0;
        FramePrefix prefix;
        unsigned char* body() const { return block.data() + offset; }
    };
    OwnBlock own_;
    const LargeFrameRule rule_;
    LargeBlockPool* blocks_ = nullptr;  // not owned; null: large blocks from the heap
    uint64_t copiedBytes_ = 0;
    size_t bufferCopies_ = 0;
    uint64_t dropRemaining_ = 0;  // bytes of a left-behind frame still to come
    uint32_t frameLimit_ = FrameReader::maxFrameSize;
    uint64_t allowance_ = noAllowance;  // bytes of frames that may be taken under the limit
    uint64_t taken_ = 0;                // bytes of frames taken since limit()
    uint32_t encodedAbove_ = 0;
};
