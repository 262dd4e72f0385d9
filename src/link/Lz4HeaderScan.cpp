/*
 * Steps through LZ4 sequences one byte at a time, keeping in its fields where inside a sequence it
 * stands, so that scan() can be called again with more bytes held and resume at looked(). The
 * Literals case counts many bytes in one step, and each other case takes one byte. endMatch()
 * closes each sequence and turns back to the next token.
 */
#include "link/Lz4HeaderScan.h"

#include <algorithm>

void Lz4HeaderScan::endMatch() {
    decoded_ += match_ + 4;
    part_ = Part::Token;
    if (decoded_ >= want_) step_ = Step::Enough;
}

Lz4HeaderScan::Step Lz4HeaderScan::scan(const unsigned char* body, size_t held) {
    while (step_ == Step::More && at_ < held) {
        const unsigned char byte = body[at_];
        switch (part_) {
            case Part::Token:
                // The high nibble is the literal count and the low one the match length less 4. A
                // nibble of 15 asks for extra length bytes: a token whose high nibble is 15 and
                // low nibble is 2 gives 15 literals plus extras, then a 6-byte match.
                literals_ = byte >> 4;
                match_ = byte & 15u;
                ++at_;
                part_ = literals_ == 15 ? Part::LiteralLength : Part::Literals;
                break;
            case Part::LiteralLength:
                literals_ += byte;
                ++at_;
                // Each 255 adds and asks for one more byte, and anything less ends the length: 15,
                // then 255, then 10 gives 280 literals.
                if (byte != 255) part_ = Part::Literals;
                break;
            case Part::Literals: {
                // Up to the last byte wanted: enoughAt() is where the literals give it.
                const uint64_t here = std::min<uint64_t>({literals_, held - at_, want_ - decoded_});
                at_ += size_t(here);
                decoded_ += here;
                literals_ -= here;
                if (decoded_ >= want_) step_ = Step::Enough;
                else if (literals_ == 0) part_ = Part::OffsetLow;
                break;
            }
            case Part::OffsetLow:
                offset_ = byte;
                ++at_;
                part_ = Part::OffsetHigh;
                break;
            case Part::OffsetHigh:
                offset_ |= uint32_t(byte) << 8;
                ++at_;
                if (offset_ > decoded_) step_ = Step::Refused;  // before the block's start: there is no dictionary
                else if (match_ == 15) part_ = Part::MatchLength;
                else endMatch();
                break;
            case Part::MatchLength:
                match_ += byte;
                ++at_;
                if (byte != 255) endMatch();
                break;
        }
    }
    return step_;
}
