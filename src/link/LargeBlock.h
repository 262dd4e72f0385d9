// LargeBlock: one heap block of the malloc family in its owning handle, with the bytes it holds. A large
// frame is received into one; it becomes the frame's message or encoded frame without being copied
// (Message::fromBlock, EncodedFrame::adopt), and a message that has gone out becomes a block again
// (Message::toBlock), which the pool of large blocks keeps for the next frame. A message and a block are both
// of the malloc family, so either handle frees the same memory.
//
// Ownership: owns its block (freed by the handle unless handed on).
// Threading: a block is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>

class LargeBlock {
public:
    LargeBlock() = default;
    // A new block of `bytes` (its contents not set); empty when memory is short.
    static LargeBlock allocate(size_t bytes);

    explicit operator bool() const { return bool(block_); }
    unsigned char* data() const { return static_cast<unsigned char*>(block_.get()); }
    // The bytes it holds: at least what was asked for, all of them usable.
    size_t size() const { return size_; }
    // Frees the block; empty after.
    void reset();

private:
    friend class Message;           // a message's block and back: Message::fromBlock, Message::toBlock
    friend class EncodedFrame;      // an encoded frame lives in its block: EncodedFrame::adopt
    friend struct EncodedFrameDeleter;
    struct Free {
        void operator()(void* block) const;
    };
    // Adopts `block` (malloc family, null for none); its size is what the heap gives it.
    static LargeBlock adopt(void* block);
    void* release();

    std::unique_ptr<void, Free> block_;
    size_t size_ = 0;
};
