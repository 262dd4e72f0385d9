/*
 * Converts the three-string record to and from bytes. encode() writes the three lengths into the
 * head and then appends the strings back to back. decode() checks the head and the summed lengths
 * against the buffer before it copies any string out, so it reads only the bytes it was given.
 */
#include "core/RemoteExecRecord.h"

namespace {
void putLength(std::vector<uint8_t>* bytes, size_t offset, size_t length) {
    const uint32_t v = uint32_t(length);
    // Writes the least significant byte first; for example, length 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) (*bytes)[offset + size_t(i)] = uint8_t(v >> (8 * i));
}

int32_t getLength(const uint8_t* data) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(data[i]) << (8 * i);
    // Read as signed, so a last head byte with its top bit set gives a negative length, which
    // decode() refuses.
    return int32_t(v);
}
}  // namespace

std::vector<uint8_t> RemoteExecRecord::encode() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(kHeadBytes + first.size() + callback.size() + userData.size());
    bytes.resize(kHeadBytes);
    putLength(&bytes, 0, first.size());
    putLength(&bytes, 4, callback.size());
    putLength(&bytes, 8, userData.size());
    bytes.insert(bytes.end(), first.begin(), first.end());
    bytes.insert(bytes.end(), callback.begin(), callback.end());
    bytes.insert(bytes.end(), userData.begin(), userData.end());
    return bytes;
}

bool RemoteExecRecord::decode(const uint8_t* data, size_t size, RemoteExecRecord* out, std::string* why) {
    if (!data || size < kHeadBytes) {
        *why = "answer of " + std::to_string(size) + " bytes is shorter than its 12-byte head";
        return false;
    }
    const int32_t lengths[3] = {getLength(data), getLength(data + 4), getLength(data + 8)};
    // Summed in 64 bits, so three lengths of up to 2^31-1 each cannot overflow before the bound
    // check.
    uint64_t total = 0;
    for (int32_t length : lengths) {
        if (length < 0) {
            *why = "answer has a negative length (" + std::to_string(length) + ")";
            return false;
        }
        total += uint64_t(length);
    }
    // The subtraction cannot wrap because size was checked against the head first. For example,
    // size 20 with lengths 3, 3, 3 gives a total of 9 against 8 remaining bytes and fails.
    if (total > size - kHeadBytes) {
        *why = "answer's lengths add up to " + std::to_string(total) + " bytes but only " +
               std::to_string(size - kHeadBytes) + " follow the head";
        return false;
    }
    const char* text = reinterpret_cast<const char*>(data + kHeadBytes);
    out->first.assign(text, size_t(lengths[0]));
    out->callback.assign(text + lengths[0], size_t(lengths[1]));
    // No separators follow a string, so each one starts at the sum of the lengths before it.
    out->userData.assign(text + lengths[0] + lengths[1], size_t(lengths[2]));
    return true;
}
