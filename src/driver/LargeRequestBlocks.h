// LargeRequestBlocks: the blocks that large driver messages (a large OUT transfer's request) are received into
// on the data-path loop. Each comes from the pool of large blocks (pages already in memory after the first);
// the filled block is the message itself, so its bytes are not copied out of the loop's receive buffer, and
// once the request has gone out on its link the block goes back to the pool (LinkTransmitter), which frees it
// when large messages stop (LargeBlockPool::trimIdle).
//
// Ownership: owns the block being filled until takeFilled() hands it over in its message; the pool is not owned
// and outlives this. Without a pool no block is offered (the receive buffer takes every message).
// Threading: the receiving thread (the loop) only; drop() also once it has stopped receiving.
#pragma once

#include <cstddef>

#include "link/LargeBlockPool.h"
#include "link/Message.h"
#include "platform/DriverReceiveBlocks.h"

class LargeRequestBlocks : public DriverReceiveBlocks {
public:
    explicit LargeRequestBlocks(LargeBlockPool* pool = nullptr) : pool_(pool) {}
    ~LargeRequestBlocks() override { drop(); }
    LargeRequestBlocks(const LargeRequestBlocks&) = delete;
    LargeRequestBlocks& operator=(const LargeRequestBlocks&) = delete;
    // The pool blocks come from from now on (not owned; null: none); not while a block is being filled.
    void usePool(LargeBlockPool* pool) {
        drop();
        pool_ = pool;
    }

    // A block of the pool for a message of `bytes`; null for one under the pool's smallest kept block, without
    // a pool, or when memory is short (the receive buffer takes it then).
    unsigned char* blockFor(size_t bytes) override;
    void blockFilled() override { filled_ = true; }
    // The message filled in the last block, its owner now; null when no block was filled since the last call.
    MessagePtr takeFilled();
    // Gives a block being filled back to the pool (the channel closed in the middle of a message).
    void drop();

private:
    LargeBlockPool* pool_;
    LargeBlock block_;
    bool filled_ = false;
};
