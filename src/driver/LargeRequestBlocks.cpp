#include "driver/LargeRequestBlocks.h"

unsigned char* LargeRequestBlocks::blockFor(size_t bytes) {
    if (bytes < LargeBlockPool::programLimits.smallestKept) return nullptr;
    drop();
    block_ = pool_.take(bytes);
    bytes_ = block_ ? bytes : 0;
    return block_.get();
}

MessagePtr LargeRequestBlocks::takeFilled() {
    if (!filled_) return nullptr;
    filled_ = false;
    bytes_ = 0;
    return MessagePtr(reinterpret_cast<MSG_HEADER*>(block_.release()));
}

void LargeRequestBlocks::drop() {
    filled_ = false;
    if (block_) pool_.giveBack(std::move(block_), bytes_);
    bytes_ = 0;
}
