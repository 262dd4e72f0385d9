// RegularFile: reads a whole small file that must be a regular file (certificates, keys, CA bundles named
// in the settings). The path is opened non-blocking and without becoming a controlling terminal, so a FIFO,
// device or socket there can neither stall the reading thread nor take over the terminal; after the open
// the descriptor must be a regular file (fstat) of at most `maxBytes`. Anything else is refused.
// Stateless; any thread; never blocks on the file's kind.
#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

class RegularFile {
public:
    static constexpr size_t maxCredentialBytes = 4 * 1024 * 1024;  // a large CA bundle is well under 1 MiB

    // Reads all of `path` into `bytes`. Returns the empty text on success, else why it failed ("... is not
    // a regular file", "... is larger than N bytes", or the system's error), without the path.
    static wxString read(const wxString& path, size_t maxBytes, std::string* bytes);
};
