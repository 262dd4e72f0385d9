// RemoteExecRecord: the plaintext of a remote-execution request to a server and of its answer: three
// byte strings (the command or its result, the callback name, the user data) after a 12-byte head of
// their three lengths (32-bit signed little-endian). Pure: no I/O, no cipher; decode() reads untrusted
// bytes and never reads past them. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RemoteExecRecord {
    static constexpr size_t kHeadBytes = 12;

    std::string first;     // the command in a request, the result in an answer
    std::string callback;  // the script function the answer goes to (may be empty)
    std::string userData;  // handed back unchanged with the answer

    // The record's bytes: the head, then the three strings without terminators.
    std::vector<uint8_t> encode() const;

    // Reads a record from `size` bytes at `data`. False, with the reason in `*why`, when the bytes are
    // shorter than the head, a length is negative, or the lengths pass the end; bytes after the third
    // string are ignored.
    static bool decode(const uint8_t* data, size_t size, RemoteExecRecord* out, std::string* why);
};
