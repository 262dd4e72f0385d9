// Wire: the test server's own reading and writing of the client's wire format (8-byte frame prefix, LZ4
// bodies above the compression limit, 33-byte little-endian message header), written independently of the
// client's framing code so that tests check one against the other; and the event lines it prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ServerLink.h"

constexpr uint32_t kHeader = 33;
constexpr uint32_t kLimit = 52428800;  // the largest frame (and message) the format allows

using Bytes = std::vector<unsigned char>;

void put32(unsigned char* at, uint32_t v);
void put16(unsigned char* at, uint16_t v);
uint32_t get32(const unsigned char* at);

// A message: 33 header bytes (type at 0, address at 25, dataLen at 29) and `dataLen` zero data bytes.
Bytes message(uint8_t type, uint32_t dataLen, uint32_t address = 0);
// Copies `text` into the data at `offset`, at most `width - 1` bytes (the rest stays zero).
void putText(Bytes& m, size_t offset, size_t width, const std::string& text);
// The frame of `m`: its body LZ4-compressed when longer than `limit` and smaller so.
Bytes frameOf(const Bytes& m, uint32_t limit);

// All `length` bytes, or false when the link ended or broke.
bool readAll(ServerLink& link, unsigned char* at, size_t length);
bool writeAll(ServerLink& link, const unsigned char* at, size_t length);
// Lowercase hex digits of the bytes.
std::string hex(const unsigned char* at, size_t length);

// Prints one event line on stdout (and appends it to the event file of "-r", when there is one).
void say(const std::string& line);
// Opens the event file of "-r" (once; a later call keeps the first); false when it cannot be appended to.
bool appendEventsTo(const std::string& path);
