/*
 * Provides the server's wire helpers: little-endian 16- and 32-bit stores and loads, zero-filled
 * messages with a header, framing with optional LZ4 compression, looping reads and writes over a
 * ServerLink, hex output and event printing. Event lines go to stdout and, once appendEventsTo has
 * succeeded, also to that file. Both outputs are flushed after every line, so a test reading them
 * sees each event at once.
 */
#include "Wire.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

namespace {
FILE* eventFile = nullptr;  // "-r": event lines are appended here too
}  // namespace

// Stores the low byte first, so 0x12345678 is written as 78 56 34 12.
void put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(unsigned char* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
uint32_t get32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (eventFile) {
        std::fprintf(eventFile, "%s\n", line.c_str());
        std::fflush(eventFile);
    }
}

bool appendEventsTo(const std::string& path) {
    // Only the first successful open counts; a failed open leaves eventFile null, so a later call
    // tries again with its own path.
    if (!eventFile) eventFile = std::fopen(path.c_str(), "a");
    return eventFile != nullptr;
}

Bytes message(uint8_t type, uint32_t dataLen, uint32_t address) {
    // The data is zero-filled, so callers set only the fields they need.
    Bytes m(kHeader + dataLen, 0);
    m[0] = type;
    put32(&m[25], address);
    put32(&m[29], dataLen);
    return m;
}

void putText(Bytes& m, size_t offset, size_t width, const std::string& text) {
    // width - 1 leaves at least one zero byte as terminator; width must be at least 1 and the
    // field must lie inside m's data.
    std::memcpy(&m[kHeader + offset], text.data(), std::min(text.size(), width - 1));
}

Bytes frameOf(const Bytes& m, uint32_t limit) {
    Bytes frame(8);
    put32(&frame[4], uint32_t(m.size()));
    // Compression is tried only above the limit and kept only when it shrinks the body; a
    // 1000-byte message that compresses to 1200 bytes goes raw with prefix 0.
    if (m.size() > limit) {
        Bytes block(size_t(LZ4_compressBound(int(m.size()))));
        int n = LZ4_compress_default(reinterpret_cast<const char*>(m.data()), reinterpret_cast<char*>(block.data()),
                                     int(m.size()), int(block.size()));
        if (n > 0 && size_t(n) < m.size()) {
            put32(&frame[0], uint32_t(n));
            frame.insert(frame.end(), block.begin(), block.begin() + n);
            return frame;
        }
    }
    frame.insert(frame.end(), m.begin(), m.end());
    return frame;
}

namespace {

// Moves all `length` bytes at `at` with `move` (bytes moved, 0 at the end, negative on failure).
template <class Byte, class Move>
bool moveAll(Byte* at, size_t length, Move move) {
    // A partial transfer continues from where it stopped; 0 (end) or a negative value (error)
    // returns false with only part of the bytes moved.
    while (length > 0) {
        ssize_t n = move(at, length);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

}  // namespace

bool readAll(ServerLink& link, unsigned char* at, size_t length) {
    return moveAll(at, length, [&link](unsigned char* to, size_t n) { return link.read(to, n); });
}

bool writeAll(ServerLink& link, const unsigned char* at, size_t length) {
    return moveAll(at, length, [&link](const unsigned char* from, size_t n) { return link.write(from, n); });
}

std::string hex(const unsigned char* at, size_t length) {
    // Two digits per byte, high nibble first: bytes 0x0f,0xa0 give "0fa0".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[at[i] >> 4];
        out += digits[at[i] & 15];
    }
    return out;
}
