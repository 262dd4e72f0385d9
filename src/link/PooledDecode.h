// PooledDecode: decodes a frame's body into a block of the large-block pool (LargeBlockPool) when its message
// is large enough for the pool to keep, else into a new message. A large LZ4 answer then lands in pages the
// last large answer left in memory, as a raw one does, instead of fresh ones faulted in by the decode and
// again by every copy that follows (the driver channel's send); once it has gone out its block goes back to
// the pool as any large message's does. What the message holds is the same either way.
//
// Threading: no state of its own; any thread (the pool is thread-safe).
#pragma once

#include "link/FrameReader.h"
#include "link/Message.h"

class LargeBlockPool;

class PooledDecode {
public:
    // The message of the frame `prefix` whose whole body is at `body`, in a block of `pool` (not owned; null:
    // none) when it is at least the pool's smallest kept size; empty with *status and *lz4Result as
    // FrameReader::decodeBody gives them (a block taken for it goes back to the pool).
    static MessagePtr decode(const FramePrefix& prefix, const unsigned char* body, LargeBlockPool* pool,
                             FrameStatus* status, int* lz4Result);
};
