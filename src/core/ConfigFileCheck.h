// ConfigFileCheck: decides whether a configuration file may be used, before anything is read from it.
//
// The file holds client hooks (shell commands the client runs) and saved passwords, so it must be
// owned by root or by the user this process runs as, and must not be writable by group or others; a
// file that fails either is refused. A symbolic link is accepted only when the link itself is owned by
// root or this user: it is resolved once here and reads and writes go to the file it names. An accepted
// file that group or others may read is made owner-only (when this user owns it). No file yet: accepted
// (it is created owner-only on the first write).
// Stateless; any thread.
#pragma once

#include <wx/string.h>

class ConfigFileCheck {
public:
    struct Verdict {
        bool accepted = false;
        wxString file;     // the file to read and write (the link's target for a link)
        wxString refusal;  // why it is refused (a whole sentence naming the path)
        wxString notes;    // what was done or decided, one sentence per line, for the log
    };

    static Verdict inspect(const wxString& path);
};
