// MessageFields: bounded reads and writes of the data fields of a message: little-endian integers,
// fixed-width UTF-8 texts and the test for optional trailing fields.
//
// Every reader takes the field's width and never reads past it; callers check that the message's
// dataLen reaches the field first (reaches()). Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "link/Message.h"

class MessageFields {
public:
    // True when the message's data holds at least `length` bytes (a field ending at `length` is present).
    static bool reaches(const MSG_HEADER* message, uint32_t length) { return message->dataLen >= length; }

    static uint16_t readU16(const unsigned char* at);
    static uint32_t readU32(const unsigned char* at);
    static uint64_t readU64(const unsigned char* at);
    static void writeU16(unsigned char* at, uint16_t value);
    static void writeU32(unsigned char* at, uint32_t value);

    // Text of a fixed-width field: up to its first NUL or its full width, whichever comes first.
    // Invalid UTF-8 is read as Latin-1 so that no text is lost.
    static wxString readFixedText(const unsigned char* field, size_t width);
    // Writes `text` as UTF-8 into a zero-filled field: at most width - 1 bytes (cut on a character
    // boundary), so at least one NUL follows. Returns the number of bytes written.
    static size_t writeFixedText(unsigned char* field, size_t width, const wxString& text);
    // Writes up to `width` bytes of `text` as UTF-8 with no terminator required (the debug marker).
    static size_t writeFixedBytes(unsigned char* field, size_t width, const wxString& text);
    // UTF-8 bytes of `length` bytes at `at`, as text (no NUL needed); invalid UTF-8 read as Latin-1.
    static wxString textFromBytes(const unsigned char* at, size_t length);
    // The same text as UTF-8 bytes: the bytes themselves when they are UTF-8, else their Latin-1 reading in
    // UTF-8 (what textFromBytes gives, without making the wide text).
    static std::string utf8FromBytes(const unsigned char* at, size_t length);
    // Length of the longest prefix of `utf8` (of `length` bytes) not longer than `limit` that does not
    // cut a character in two.
    static size_t utf8Prefix(const char* utf8, size_t length, size_t limit);
};
