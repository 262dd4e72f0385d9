// FrameStream: the frames of a byte stream that arrives in pieces of any size (a non-blocking socket read
// greedily), as a pure parser: the caller receives into receiveRoom() and takes whole messages with next().
// Every size is checked by the FrameReader before use; the buffer grows only to hold the frame in hand
// (at most the frame limit plus its prefix) and shrinks back once a large frame is gone.
//
// Threading: one stream per link, used by one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "link/FrameReader.h"

class FrameStream {
public:
    static constexpr size_t receiveChunk = 64 * 1024;  // room offered for one receive at least

    // Where the next receive may write, and how many bytes (*room > 0 unless the stream is corrupt).
    unsigned char* receiveRoom(size_t* room);
    // `bytes` were written at receiveRoom().
    void received(size_t bytes);
    // Copies `bytes` in (tests, fuzzers).
    void feed(const unsigned char* bytes, size_t length);
    // The next whole message (the caller owns it), or nullptr with *status NeedMore (wait for more bytes),
    // Corrupt or DecompressError (the stream cannot go on; *lz4Result holds LZ4's result when it ran).
    MSG_HEADER* next(FrameStatus* status, int* lz4Result = nullptr);
    // The prefix of the frame in hand (valid when at least 8 bytes are held), for log lines.
    FramePrefix prefixInHand() const;
    size_t heldBytes() const { return end_ - start_; }
    void freeBuffers();

private:
    // Makes room for `want` bytes after the held ones (moves them to the front, grows when needed).
    void makeRoom(size_t want);

    FrameReader reader_;
    std::vector<unsigned char> buffer_;
    size_t start_ = 0, end_ = 0;
};
