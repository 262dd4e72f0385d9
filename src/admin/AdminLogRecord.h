// AdminLogRecord: one log record that the administration dialog's script writes (Log, LogError and
// print): its text taken as it is (percent signs are text; no format is applied to it), cut after
// kMostBytes with a note of how many bytes were left out, and handed straight to the active log target,
// so that one call costs bounded time whatever the script passes, and records keep the order they were
// made in. Main thread (the script's).
#pragma once

#include <cstddef>
#include <string>

#include <wx/log.h>
#include <wx/string.h>

class AdminLogRecord {
public:
    // The longest text a record keeps; a real dialog's records are a line or two.
    static constexpr size_t kMostBytes = 16 * 1024;

    // The record's text: `message` decoded as UTF-8, cut at a character boundary after kMostBytes bytes.
    static wxString textOf(const std::string& message);
    // Writes one record of `level` with that text.
    static void write(wxLogLevel level, const std::string& message);
};
