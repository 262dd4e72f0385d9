// LargeFrameRule: where the bytes of a frame that arrives in pieces are received. A small frame, and any frame
// whose message header is not known yet, is received into the stream's own buffer, which it shares with the
// frames around it; the message is made from there (one copy, charged as the item it makes). A large frame
// of a type that may carry that much (its header known and admitted by the stream's size rule) gets a block
// of its own once its header is known, sized to its whole body at once: the bytes held so far are copied into
// it once, and every later byte is received straight into it, so the loop never copies the frame again as it
// arrives; a raw frame's block is its message, an LZ4 frame's its EncodedFrame. (The reader asks the frame budget for the whole block first,
// and the link waits until the budget allows it.)
// A pure policy: no state, no I/O, no clock; its settings in one record.
//
// Threading: a value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class LargeFrameRule {
public:
    struct Settings {
        size_t largeFrom;  // frames of more bytes than this (prefix and body) may have a block of their own
    };
    // A frame over the stream's kept buffer goes to a block of its own.
    static constexpr Settings stream{1024 * 1024};

    enum class Place {
        Shared,  // the stream's buffer
        Whole,   // a block of its own, the whole body at once
    };
    struct Frame {
        uint64_t frameBytes;  // prefix and body
        bool headerKnown;     // the message's header is in hand
        bool admitted;        // the size rule keeps it (its type may carry this much)
    };

    explicit constexpr LargeFrameRule(const Settings& settings = stream) : settings_(settings) {}

    // Where the frame's bytes go from now on.
    Place place(const Frame& frame) const;

    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
};
