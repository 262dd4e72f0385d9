// DottedVersion: compares version texts of the form "major.minor.revision".
//
// Threading: any thread (no state).
#pragma once

#include <wx/string.h>

class DottedVersion {
public:
    DottedVersion() = delete;

    // True when dotted version `a` is lower than `b` (major, minor, revision compared as numbers;
    // "7" reads as 7.7.7 and "4.3" as 4.3.3).
    static bool versionLessThan(const wxString& a, const wxString& b);
};
