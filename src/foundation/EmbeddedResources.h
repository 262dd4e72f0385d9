// Files compiled into the program from resources/ (layouts, translation table, icons), found by plain
// file name. Callable from any thread: the data are constant and every call builds a new string.
#pragma once

#include <cstddef>

#include <wx/string.h>

// Returns the embedded file `name` (whole name, case-sensitive, no directory part):
//  - a ".png" file as one character per byte (ISO-8859-1; NUL bytes kept, so encoding the string back
//    as ISO-8859-1 gives the file's bytes);
//  - any other file as text decoded from UTF-8;
//  - the empty string when no embedded file has that name.
wxString getDataFromBinary(const wxString& name);

// The bytes of an embedded file, constant for the life of the program.
struct EmbeddedBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The raw bytes of the embedded file `name` (exact name as for getDataFromBinary); {nullptr, 0} when no
// embedded file has that name.
EmbeddedBytes getEmbeddedBytes(const wxString& name);

// The decoding step of getDataFromBinary for the bytes of a file called `name` (no lookup).
wxString decodeEmbeddedFile(const wxString& name, const unsigned char* data, std::size_t size);
