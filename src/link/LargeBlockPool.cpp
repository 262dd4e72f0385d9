#include "link/LargeBlockPool.h"

#include <cstdlib>

void LargeBlockPool::FreeBlock::operator()(unsigned char* block) const { std::free(block); }

LargeBlockPool::~LargeBlockPool() {
    for (const Kept& kept : kept_) std::free(kept.block);
}

LargeBlockPool& LargeBlockPool::shared() {
    static LargeBlockPool pool;
    return pool;
}

LargeBlockPool::Block LargeBlockPool::take(size_t bytes, Clock::time_point now) {
    Kept chosen{nullptr, 0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastUse_ = now;
        // The smallest block that holds it, else the largest (resized, it keeps what it has in memory).
        size_t best = kept_.size();
        for (size_t i = 0; i < kept_.size(); ++i) {
            const bool fits = kept_[i].bytes >= bytes;
            if (best == kept_.size()) {
                best = i;
                continue;
            }
            const bool bestFits = kept_[best].bytes >= bytes;
            if ((fits && (!bestFits || kept_[i].bytes < kept_[best].bytes)) ||
                (!fits && !bestFits && kept_[i].bytes > kept_[best].bytes))
                best = i;
        }
        if (best < kept_.size()) {
            chosen = kept_[best];
            kept_.erase(kept_.begin() + long(best));
            keptBytes_ -= chosen.bytes;
        }
    }
    if (!chosen.block) return Block(static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1)));
    if (chosen.bytes == bytes) return Block(chosen.block);
    // Resizing may copy the kept block's bytes: one under the heap's mapping threshold (entry/HeapTuning) is
    // moved with all of them, stale as they are.
    auto* resized = static_cast<unsigned char*>(std::realloc(chosen.block, bytes > 0 ? bytes : 1));
    if (!resized) std::free(chosen.block);
    return Block(resized);
}

void LargeBlockPool::giveBack(Block block, size_t bytes, Clock::time_point now) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastUse_ = now;
        if (bytes >= limits_.smallestKept && kept_.size() < limits_.keptBlocks &&
            keptBytes_ + bytes <= limits_.keptBytes) {
            kept_.push_back(Kept{block.release(), bytes});
            keptBytes_ += bytes;
            return;
        }
    }
    block.reset();  // freed outside the lock
}

void LargeBlockPool::giveBack(MessagePtr message, Clock::time_point now) {
    if (!message) return;
    const size_t bytes = size_t(Message::totalSize(message));
    if (bytes < limits_.smallestKept) return;  // the handle frees it
    giveBack(Block(reinterpret_cast<unsigned char*>(message.release())), bytes, now);
}

uint64_t LargeBlockPool::trimIdle(Clock::time_point now) {
    std::vector<Kept> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.empty() || now - lastUse_ < limits_.idle) return 0;
        freed.swap(kept_);
        keptBytes_ = 0;
    }
    uint64_t bytes = 0;
    for (const Kept& kept : freed) {
        bytes += kept.bytes;
        std::free(kept.block);
    }
    return bytes;
}

uint64_t LargeBlockPool::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

size_t LargeBlockPool::keptBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}
