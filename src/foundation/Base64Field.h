// Base64Field: the Base64 form (RFC 4648 standard alphabet, padded, no line breaks) of the fixed byte
// fields of records. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Base64Field {
public:
    static std::string encode(const uint8_t* bytes, size_t size);
    // The same text in `out`, which is replaced (its room is reused).
    static void encodeInto(const uint8_t* bytes, size_t size, std::string* out);

    // Decodes `text` strictly into `field` (capacity `size`), four characters at a time, and returns the
    // number of bytes written. Stops, keeping the bytes already written, at the first malformed group
    // (white space, a character outside the alphabet, misplaced padding, a short final group), after a
    // padded group, or at the first group that would not fit into the field. Bytes not written are left
    // as they were. nullptr or an empty text writes nothing.
    static size_t decodeInto(const char* text, uint8_t* field, size_t size);
};
