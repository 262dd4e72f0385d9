#include "link/LargeBlock.h"

#include <cstdlib>
#include <utility>

#include <malloc.h>

void LargeBlock::Free::operator()(void* block) const { std::free(block); }

LargeBlock LargeBlock::allocate(size_t bytes) { return adopt(std::malloc(bytes > 0 ? bytes : 1)); }

LargeBlock LargeBlock::adopt(void* block) {
    LargeBlock adopted;
    adopted.block_.reset(block);
    // What the heap gave it, which may be more than was asked: a block reused for a smaller message keeps
    // its whole size when it comes back.
    adopted.size_ = block ? malloc_usable_size(block) : 0;
    return adopted;
}

void* LargeBlock::release() {
    size_ = 0;
    return block_.release();
}

void LargeBlock::reset() {
    block_.reset();
    size_ = 0;
}
