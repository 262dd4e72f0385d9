/*
 * Lends one pool block at a time for a large incoming message, hands it on as the message once
 * filled, and returns unfilled blocks.
 */
#include "driver/LargeRequestBlocks.h"

#include <utility>

unsigned char* LargeRequestBlocks::blockFor(size_t bytes) {
    if (!pool_ || bytes < pool_->smallestKept()) return nullptr;
    // A block still held and not yet taken goes back to the pool first.
    drop();
    block_ = pool_->take(bytes);
    return block_.data();
}

MessagePtr LargeRequestBlocks::takeFilled() {
    if (!filled_) return nullptr;
    filled_ = false;
    return Message::fromBlock(std::move(block_));
}

void LargeRequestBlocks::drop() {
    filled_ = false;
    if (block_) pool_->giveBack(std::move(block_));
}
