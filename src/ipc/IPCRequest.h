// IPCRequest: one command request split into its keyword and arguments (no I/O, any thread).
//
// The request is trimmed, then split at commas: the first field, trimmed and upper-cased, is the keyword;
// the next three fields, untouched, are arguments 1 to 3. An empty field between two commas counts as a
// field; commas at the end of the request add none; fields after the fourth are not arguments.
#pragma once

#include <vector>

#include <wx/string.h>

#include "ipc/RequestOrigin.h"

class IPCRequest {
public:
    explicit IPCRequest(const wxString& received);

    wxString received;   // the request exactly as it arrived
    wxString trimmed;    // white space removed at both ends
    wxString keyword;    // upper-case; empty when the request starts with a comma
    wxString argument1;
    wxString argument2;
    wxString argument3;
    bool hasArgument2 = false;  // a third field was present (possibly empty)
    RequestOrigin origin;       // who sent it (set by the dispatcher)

    // The trimmed request after its `commas`-th comma, commas included; empty when it has fewer.
    wxString restAfterComma(int commas) const;

    // `text` split at commas: empty fields between commas count, commas at the end add none.
    static std::vector<wxString> splitFields(const wxString& text);
    // The decimal number `text` begins with (after blanks and an optional sign); 0 when there is none.
    // Values beyond the 64-bit range are clamped.
    static long long leadingNumber(const wxString& text);
    // True for "TRUE" in any letter case and for "1"; false for anything else.
    static bool isTrue(const wxString& text);

    // The request as it may appear in a log: arguments that can carry a secret (a device password, a
    // configuration value, a serialized event) and every argument of an unknown keyword are masked.
    static wxString textForLog(const wxString& received);
};
