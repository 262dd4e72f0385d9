// CertificatePathCheck: the certificate files Advanced Settings names, checked at Save as the TLS links will
// read them: every path the client certificate setting holds (comma-separated pieces, each a path or
// "host:port|path") and the CA file must name a regular file that can be read (platform/RegularFile). An
// empty field names no file and fits. In the service front end the background service reads the files, with
// rights of its own: there only a path that names no regular file at all is refused.
// A check of its own beside the number fields' (SettingsEntryCheck). No window headers, no state; main thread.
#pragma once

#include <vector>

#include <wx/string.h>

class CertificatePathCheck {
public:
    struct Field {
        wxString label;  // the field's label as the dialog shows it ("Client certificate file")
        wxString text;   // what is typed
    };
    // The paths that a field's text names, in order (the client certificate setting may name several).
    static std::vector<wxString> paths(const wxString& text);
    // The first field that names a file that cannot be read: `index` and the message for the user (the field,
    // the path and why); false when every file can be read. `readHere`: the files are read by this program
    // (the desktop program), else by the background service.
    static bool refusal(const std::vector<Field>& fields, bool readHere, size_t* index, wxString* message);
};
