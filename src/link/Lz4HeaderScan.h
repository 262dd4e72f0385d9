// Lz4HeaderScan: follows the start of an LZ4 block as its bytes arrive, without decoding it, to say when the
// bytes held could give its first `want` decoded bytes (a message's header), or that they never will: each
// byte is looked at once, whatever the pieces it comes in. It reads the block's sequences as LZ4 does (a
// token, the literal length's extra bytes, the literals, a 2-byte offset, the match length's extra bytes)
// and counts what they would decode to; a match that reaches back before the block's start is one LZ4
// refuses. It is only a guide to when decoding is worth trying: the decoder (FrameReader::peekHeader) has
// the last word, and the frame stream bounds how far it looks (headerBound).
// A pure parser: no I/O, no allocation.
//
// Threading: one scan per frame, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class Lz4HeaderScan {
public:
    enum class Step {
        More,     // the bytes so far do not give `want` decoded bytes yet
        Enough,   // they do (at enoughAt()); the decoder may need a few bytes more to see it
        Refused,  // a match reaches back before the block's start (at enoughAt()): LZ4 refuses the block
    };

    // The most body bytes an LZ4 block that decodes to `decodedBytes` needs to give its first 33 (a message's
    // header): a block gives them within 33 + decodedBytes/255 + 16 bytes. Sequences are worst when a long
    // length's extra bytes (one per 255 decoded bytes) come before the header's last byte; a valid block
    // needs fewer bytes than this (8 to 40 fewer, measured over all the kinds of sequences).
    static uint64_t headerBound(uint64_t decodedBytes) { return 33 + decodedBytes / 255 + 16; }

    explicit Lz4HeaderScan(uint64_t want = 33) : want_(want) {}

    // Looks at the bytes of `body` it has not seen (from looked() up to `held`) and says where the block
    // stands. Once it says Enough or Refused it looks no further.
    Step scan(const unsigned char* body, size_t held);
    // Bytes looked at so far.
    size_t looked() const { return at_; }
    // The bytes that gave Enough or Refused (0 before).
    size_t enoughAt() const { return step_ == Step::More ? 0 : at_; }

private:
    enum class Part { Token, LiteralLength, Literals, OffsetLow, OffsetHigh, MatchLength };
    // The match of the sequence in hand is read whole: it decodes to `match_` + 4 bytes.
    void endMatch();

    uint64_t want_;
    Step step_ = Step::More;
    Part part_ = Part::Token;
    size_t at_ = 0;             // bytes looked at
    uint64_t decoded_ = 0;      // bytes the sequences read so far decode to
    uint64_t literals_ = 0;     // literals of the sequence in hand still to come
    uint64_t match_ = 0;        // the match length of the sequence in hand (less its least 4)
    uint32_t offset_ = 0;
};
