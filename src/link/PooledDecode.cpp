/*
 * Small frames, a missing pool, or a prefix that fails its check go to the plain
 * FrameReader::decodeBody, which then also sets the status and LZ4 result for any failure.
 */
#include "link/PooledDecode.h"

#include <utility>

#include "link/LargeBlockPool.h"

MessagePtr PooledDecode::decode(const FramePrefix& prefix, const unsigned char* body, LargeBlockPool* pool,
                                FrameStatus* status, int* lz4Result) {
    if (!pool || prefix.uncompressedSize < pool->smallestKept() ||
        FrameReader::checkPrefix(prefix) != FrameStatus::Ok)
        return FrameReader::decodeBody(prefix, body, status, lz4Result);
    LargeBlock block = pool->take(prefix.uncompressedSize);
    if (!block) {
        *status = FrameStatus::Corrupt;  // no memory: as decodeBody reports it
        return nullptr;
    }
    if (!FrameReader::decodeBodyInto(prefix, body, block.data(), status, lz4Result)) {
        // On a failed decode the block goes back, so the pool still holds it for the next large
        // frame.
        pool->giveBack(std::move(block));
        return nullptr;
    }
    return Message::fromBlock(std::move(block));
}
