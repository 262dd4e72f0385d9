/*
 * Keeps a bounded list of reused blocks under one mutex. take picks a best fit, giveBack keeps a
 * block within the three limits, and trimIdle drops everything after a quiet spell. Blocks move in
 * and out of the list under the lock, and allocating and freeing happen after it is released,
 * through local handles.
 */
#include "link/LargeBlockPool.h"

#include <utility>

LargeBlock LargeBlockPool::take(size_t bytes, Clock::time_point now) {
    LargeBlock chosen, freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastUse_ = now;
        // The smallest block that holds it; when none does, the largest makes room for a new one.
        size_t fitting = kept_.size(), largest = kept_.size();
        for (size_t i = 0; i < kept_.size(); ++i) {
            const size_t size = kept_[i].size();
            if (size >= bytes && (fitting == kept_.size() || size < kept_[fitting].size())) fitting = i;
            if (largest == kept_.size() || size > kept_[largest].size()) largest = i;
        }
        const size_t picked = fitting < kept_.size() ? fitting : largest;
        if (picked < kept_.size()) {
            keptBytes_ -= kept_[picked].size();
            (fitting < kept_.size() ? chosen : freed) = std::move(kept_[picked]);
            kept_.erase(kept_.begin() + long(picked));
        }
        // Counted as fresh even when the allocation that follows fails.
        ++(chosen ? counts_.reused : counts_.fresh);
    }
    if (chosen) return chosen;
    freed.reset();  // outside the lock, before the new block is taken
    return LargeBlock::allocate(bytes);
}

void LargeBlockPool::giveBack(LargeBlock block, Clock::time_point now) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastUse_ = now;
        const size_t bytes = block.size();
        if (bytes >= limits_.smallestKept && kept_.size() < limits_.keptBlocks &&
            keptBytes_ + bytes <= limits_.keptBytes) {
            kept_.push_back(std::move(block));
            keptBytes_ += bytes;
            return;
        }
    }
    block.reset();  // freed outside the lock
}

void LargeBlockPool::giveBack(MessagePtr message, Clock::time_point now) {
    // Small messages are not turned into blocks; their handle frees them when this call returns.
    if (!message || Message::totalSize(message) < limits_.smallestKept) return;  // the handle frees it
    giveBack(Message::toBlock(std::move(message)), now);
}

uint64_t LargeBlockPool::trimIdle(Clock::time_point now) {
    std::vector<LargeBlock> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.empty() || now - lastUse_ < limits_.idle) return 0;
        freed.swap(kept_);
        keptBytes_ = 0;
    }
    uint64_t bytes = 0;
    for (const LargeBlock& block : freed) bytes += block.size();
    return bytes;  // `freed` frees them, outside the lock
}

uint64_t LargeBlockPool::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

size_t LargeBlockPool::keptBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

LargeBlockPool::Counts LargeBlockPool::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}
