// LargeFrameRule: where the bytes of a frame that arrives in pieces are received. A small frame, and any frame
// whose message header is not known yet, is received into the stream's own buffer, which it shares with the
// frames around it; the message is made from there (one copy, charged as the item it makes). A large frame
// of a type that may carry that much (its header known and admitted by the stream's size rule) gets a block
// of its own once its header is known: the bytes held so far are copied into it once, and every later byte is
// received straight into it, so the loop never copies the frame again as it grows; a raw frame's block is its
// message. The block is sized to the whole body at once while the frame budget allows that; when it did not,
// the block grows with what came of the frame (about as much again as is held, at least one receive's room),
// as the shared buffer does.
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
        size_t leastGrowth;  // a growing block grows by at least this
    };
    // A frame over the stream's kept buffer goes to a block of its own; a block that must grow grows by one
    // receive's room at least.
    static constexpr Settings stream{1024 * 1024, 64 * 1024};

    enum class Place {
        Shared,  // the stream's buffer
        Whole,   // a block of its own, the whole body at once
        Growing, // a block of its own that grows with what came
    };
    struct Frame {
        uint64_t frameBytes;  // prefix and body
        bool headerKnown;     // the message's header is in hand
        bool admitted;        // the size rule keeps it (its type may carry this much)
        bool wholeRefused;    // the frame budget refused a block of the whole body
    };

    explicit constexpr LargeFrameRule(const Settings& settings = stream) : settings_(settings) {}

    // Where the frame's bytes go from now on.
    Place place(const Frame& frame) const;
    // The size a block of its own needs for the next receive: the whole body, or (Growing) about as much again
    // as `held` body bytes, at least leastGrowth more, never beyond `body`; `now` when that still has room.
    size_t blockSize(Place place, uint64_t body, size_t held, size_t now) const;

    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
};
