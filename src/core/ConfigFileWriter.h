// ConfigFileWriter: writes the configuration file as a whole, owner-only (mode 0600), by writing a new
// file beside it, syncing it and renaming it over the old one, so a failed write (a full disk, a
// read-only directory) leaves the old file as it was and is reported.
// Stateless; any thread (the caller serialises writes to one file).
#pragma once

#include <string>

#include <wx/string.h>

class ConfigFileWriter {
public:
    // True when `bytes` are the content of `path` afterwards; false with the reason in `error`.
    static bool replace(const wxString& path, const std::string& bytes, wxString* error);
};
