// FrameReader: the receive side of the frame format, as a pure parser (no I/O).
//
// A frame is an 8-byte prefix (compressedSize, uncompressedSize; little-endian uint32) followed by a body
// of compressedSize bytes (an LZ4 block) or, when compressedSize is 0, uncompressedSize bytes (the raw
// message). The reader owns one buffer, the body being received: it grows to the largest body and is kept
// up to `keptBufferBytes`; a larger one is freed once its frame is decoded, so one large message does not
// hold its memory for the life of the link. An LZ4 body is decoded straight into the new message.
// Every size is checked before use: a frame is accepted only when both sizes are within the limit, the
// message holds a whole header, an LZ4 body announces no more than LZ4 can decode from its size (checked
// from the prefix, before anything of the announced size is allocated), LZ4 decodes to exactly uncompressedSize bytes and the message's own
// 33 + dataLen equals uncompressedSize.
//
// Threading: one reader per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Message.h"

enum class FrameStatus {
    Ok,               // a message was produced
    NeedMore,         // parseFrame only: the bytes end before the frame does
    Corrupt,          // a size is out of range or the sizes disagree
    DecompressError,  // LZ4 refused the block (negative result)
    OverLimit,        // the frame is larger than the link takes now (a lower limit than the format's, see FrameStream)
};

struct FramePrefix {
    static constexpr uint32_t size = 8;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t bodyLength() const { return compressedSize ? compressedSize : uncompressedSize; }
};

class FrameReader {
public:
    static constexpr uint32_t maxFrameSize = 52428800;  // 50 MiB, either size
    static constexpr size_t keptBufferBytes = 1024 * 1024;  // the body buffer is kept between frames up to this
    // An LZ4 block decodes to at most 255 bytes per byte: a literal byte gives one byte, a length byte at
    // most 255, and a sequence's token and offset (3 bytes) at most 15 + 4 match bytes.
    static constexpr uint64_t maxLz4Ratio = 255;

    // The two sizes of an 8-byte prefix.
    static FramePrefix parsePrefix(const unsigned char* bytes);
    // Ok, or Corrupt when a size is over the format's limit, the message could not hold a header, or an LZ4
    // body announces more than it can decode to; OverLimit when the frame is sound but either size is over
    // `limit` (a link's lower limit of the moment).
    static FrameStatus checkPrefix(const FramePrefix& prefix, uint32_t limit = maxFrameSize);
    // The most bytes an LZ4 block of `compressedSize` bytes can decode to.
    static uint64_t maxDecodedSize(uint32_t compressedSize);

    // A buffer of at least prefix.bodyLength() bytes for the body (grows; trimmed by decode()).
    unsigned char* bodyBuffer(const FramePrefix& prefix);
    // Decodes the whole body at `body` (prefix.bodyLength() bytes, owned by the caller) into a new message,
    // as decode() does; no I/O and no state, so any thread may decode a frame it holds.
    static MessagePtr decodeBody(const FramePrefix& prefix, const unsigned char* body, FrameStatus* status,
                                 int* lz4Result);
    // As decodeBody(), into `into` (at least prefix.uncompressedSize bytes, owned by the caller) instead of a
    // new message; false on failure (what `into` holds then is unspecified).
    static bool decodeBodyInto(const FramePrefix& prefix, const unsigned char* body, unsigned char* into,
                               FrameStatus* status, int* lz4Result);
    // The message's header from the first `held` bytes of its body (fewer than the whole body may be there):
    // copied from a raw body, decoded from the start of an LZ4 one. False while those bytes do not give it.
    static bool peekHeader(const FramePrefix& prefix, const unsigned char* body, size_t held, MSG_HEADER* header);
    // Decodes the body in bodyBuffer() into a new message; empty and *status Corrupt or DecompressError on
    // failure (*lz4Result then holds LZ4's result when it ran).
    MessagePtr decode(const FramePrefix& prefix, FrameStatus* status, int* lz4Result);

    // Parses one whole frame from `bytes`, decoding straight from them (callers that hold a byte span: the
    // frame stream, tests, fuzzers).
    // Returns the message with *consumed = frame length, or an empty one with *status NeedMore, Corrupt or
    // DecompressError.
    MessagePtr parseFrame(const unsigned char* bytes, size_t length, size_t* consumed, FrameStatus* status,
                          int* lz4Result = nullptr);

    // Drops the body buffer.
    void freeBuffers();
    // Bytes the reader holds between frames (the body buffer's capacity).
    size_t heldBytes() const { return rxBuffer_.capacity(); }

private:
    // True when the message's own 33 + dataLen equals the prefix's uncompressedSize.
    static bool sizesAgree(const unsigned char* message, const FramePrefix& prefix);
    // Frees the body buffer when it grew beyond keptBufferBytes.
    void trimBuffers();

    std::vector<unsigned char> rxBuffer_;
};
