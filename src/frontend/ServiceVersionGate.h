// ServiceVersionGate: decides from the service's answer to "VERSION" whether this front end can drive it
// (3.9.7 or later); a refusal comes with the text to show. No I/O; any thread.
#pragma once

#include <wx/string.h>

class ServiceVersionGate {
public:
    struct Verdict {
        bool accepted = false;
        wxString message;  // the refusal's text; empty when accepted
    };

    // `replied`: an answer came (`reply`); else `error` holds the command client's reason.
    static Verdict check(bool replied, const wxString& reply, const wxString& error);
    // "a.b.c" split at full stops; each of the first three parts read by its leading digits (else 0).
    static void parse(const wxString& version, long* major, long* minor, long* revision);
};
