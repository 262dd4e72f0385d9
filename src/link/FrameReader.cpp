/*
 * Parses and checks frames. Every decode path runs checkPrefix before any size is used, then
 * either copies a raw body or LZ4-decodes one, and confirms the message's own length field against
 * the prefix. decode() works on rxBuffer_, which the caller fills through bodyBuffer(), and trims
 * that buffer afterwards. decodeBody, decodeBodyInto, peekHeader and parseFrame read only bytes
 * the caller holds.
 */
#include "link/FrameReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <lz4.h>

#include "link/MessageFields.h"

FramePrefix FrameReader::parsePrefix(const unsigned char* bytes) {
    FramePrefix prefix;
    prefix.compressedSize = MessageFields::readU32(bytes);
    prefix.uncompressedSize = MessageFields::readU32(bytes + 4);
    return prefix;
}

FrameStatus FrameReader::checkPrefix(const FramePrefix& prefix, uint32_t limit) {
    // The order decides the status: a frame over the format limit is Corrupt even when `limit` is
    // lower; OverLimit is reached only by sound frames.
    if (prefix.compressedSize > maxFrameSize || prefix.uncompressedSize > maxFrameSize) return FrameStatus::Corrupt;
    if (prefix.uncompressedSize < Message::headerSize) return FrameStatus::Corrupt;
    // Raw bodies (compressedSize 0) skip the ratio check. For example, compressedSize 100 allows
    // at most 25500 decoded bytes, so announcing 30000 is Corrupt.
    if (prefix.compressedSize != 0 && prefix.uncompressedSize > maxDecodedSize(prefix.compressedSize))
        return FrameStatus::Corrupt;
    if (prefix.compressedSize > limit || prefix.uncompressedSize > limit) return FrameStatus::OverLimit;
    return FrameStatus::Ok;
}

// 64-bit, since 50 MiB times 255 overflows 32 bits.
uint64_t FrameReader::maxDecodedSize(uint32_t compressedSize) { return uint64_t(compressedSize) * maxLz4Ratio; }

unsigned char* FrameReader::bodyBuffer(const FramePrefix& prefix) {
    // Only grows here; decode() shrinks it through trimBuffers().
    if (rxBuffer_.size() < prefix.bodyLength()) rxBuffer_.resize(prefix.bodyLength());
    return rxBuffer_.data();
}

MessagePtr FrameReader::decode(const FramePrefix& prefix, FrameStatus* status, int* lz4Result) {
    // A buffer shorter than the body means bodyBuffer() was not called for this prefix; nothing is
    // decoded and the status becomes Corrupt.
    MessagePtr message = rxBuffer_.size() < prefix.bodyLength() ? nullptr
                                                                 : decodeBody(prefix, rxBuffer_.data(), status, lz4Result);
    if (rxBuffer_.size() < prefix.bodyLength()) *status = FrameStatus::Corrupt;
    // Runs after failures too, so an oversized buffer never outlives its frame.
    trimBuffers();
    return message;
}

MessagePtr FrameReader::decodeBody(const FramePrefix& prefix, const unsigned char* body, FrameStatus* status,
                                   int* lz4Result) {
    *status = FrameStatus::Corrupt;
    if (checkPrefix(prefix) != FrameStatus::Ok) return nullptr;
    if (prefix.compressedSize == 0 && !sizesAgree(body, prefix)) return nullptr;  // before its size is allocated
    // A block of the malloc family, as Message::allocate gives, freed by the handle.
    MessagePtr message(static_cast<MSG_HEADER*>(std::malloc(prefix.uncompressedSize)));
    if (!message) return nullptr;
    // Straight into the message: no second buffer of the decoded size is filled and copied.
    if (!decodeBodyInto(prefix, body, reinterpret_cast<unsigned char*>(message.get()), status, lz4Result))
        return nullptr;
    return message;
}

bool FrameReader::decodeBodyInto(const FramePrefix& prefix, const unsigned char* body, unsigned char* into,
                                 FrameStatus* status, int* lz4Result) {
    *status = FrameStatus::Corrupt;
    if (checkPrefix(prefix) != FrameStatus::Ok) return false;
    if (prefix.compressedSize == 0) {
        if (!sizesAgree(body, prefix)) return false;
        std::memcpy(into, body, prefix.uncompressedSize);
    } else {
        // Writes at most uncompressedSize bytes into `into`.
        const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(body), reinterpret_cast<char*>(into),
                                               int(prefix.compressedSize), int(prefix.uncompressedSize));
        if (lz4Result) *lz4Result = result;
        if (result < 0) *status = FrameStatus::DecompressError;
        // A result that is not negative but falls short of uncompressedSize stays Corrupt. For
        // example, 120 decoded bytes against 133 announced is Corrupt, not DecompressError.
        if (result < 0 || uint32_t(result) != prefix.uncompressedSize || !sizesAgree(into, prefix)) return false;
    }
    *status = FrameStatus::Ok;
    return true;
}

bool FrameReader::peekHeader(const FramePrefix& prefix, const unsigned char* body, size_t held, MSG_HEADER* header) {
    // Clamped to the body, so the partial decode never reads past it.
    held = std::min<size_t>(held, prefix.bodyLength());
    if (prefix.compressedSize == 0) {
        if (held < Message::headerSize) return false;
        std::memcpy(header, body, Message::headerSize);
        return true;
    }
    // A partial decode stops at the header's last byte; it needs only the bytes that give it.
    char bytes[Message::headerSize];
    // A negative or short result means the held bytes do not yet reach the header's end.
    const int decoded = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(body), bytes, int(held),
                                                    int(sizeof bytes), int(sizeof bytes));
    if (decoded < int(sizeof bytes)) return false;
    std::memcpy(header, bytes, sizeof bytes);
    return true;
}

bool FrameReader::sizesAgree(const unsigned char* message, const FramePrefix& prefix) {
    // dataLen is read at its offset in the raw message bytes. For example, dataLen 100 needs
    // uncompressedSize 133.
    const uint32_t dataLen = MessageFields::readU32(message + offsetof(MSG_HEADER, dataLen));
    return uint64_t(Message::headerSize) + dataLen == prefix.uncompressedSize;
}

MessagePtr FrameReader::parseFrame(const unsigned char* bytes, size_t length, size_t* consumed, FrameStatus* status,
                                   int* lz4Result) {
    *consumed = 0;
    if (length < FramePrefix::size) {
        *status = FrameStatus::NeedMore;
        return nullptr;
    }
    const FramePrefix prefix = parsePrefix(bytes);
    // The default limit is used here, so OverLimit cannot come back from parseFrame.
    if ((*status = checkPrefix(prefix)) != FrameStatus::Ok) return nullptr;
    if (length - FramePrefix::size < prefix.bodyLength()) {
        *status = FrameStatus::NeedMore;
        return nullptr;
    }
    MessagePtr message = decodeBody(prefix, bytes + FramePrefix::size, status, lz4Result);
    // On failure *consumed stays 0.
    if (message) *consumed = FramePrefix::size + prefix.bodyLength();
    return message;
}

void FrameReader::trimBuffers() {
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    if (rxBuffer_.capacity() > keptBufferBytes) std::vector<unsigned char>().swap(rxBuffer_);
}

void FrameReader::freeBuffers() { std::vector<unsigned char>().swap(rxBuffer_); }
