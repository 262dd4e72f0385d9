/*
 * Decides whether the service's "VERSION" answer allows driving it. It refuses when no answer
 * came, when the answer starts with "ERROR:", or when the parsed version is below 3.9.7. parse
 * reads each of the first three dot-separated parts by its leading digits.
 */
#include "frontend/ServiceVersionGate.h"

#include <tuple>

#include <wx/tokenzr.h>

namespace {
long leadingDigits(const wxString& part) {
    long value = 0;
    for (wxUniChar c : part) {
        // Stops at the first non-digit, so "7rc1" reads as 7. Once the value passes 100000000 it
        // stops before multiplying again, which keeps value*10+9 within a 32-bit long.
        if (c < '0' || c > '9' || value > 100000000L) break;
        value = value * 10 + (c.GetValue() - '0');
    }
    return value;
}
}  // namespace

void ServiceVersionGate::parse(const wxString& version, long* major, long* minor, long* revision) {
    // A '\0' escape character means the split treats no character as an escape.
    wxArrayString parts = wxSplit(version, '.', '\0');
    long* numbers[] = {major, minor, revision};
    // Missing parts read as 0, so "3.9" becomes 3.9.0 and is refused.
    for (size_t i = 0; i < 3; ++i) *numbers[i] = i < parts.size() ? leadingDigits(parts[i]) : 0;
}

ServiceVersionGate::Verdict ServiceVersionGate::check(bool replied, const wxString& reply, const wxString& error) {
    if (!replied)
        return {false, wxString::Format("There was an error communicating with the service, please restart the "
                                        "service (%s)",
                                        error)};
    if (reply.StartsWith("ERROR:"))
        return {false, wxString::Format("You need to upgrade your client/service to at least version 3.9.7 to use "
                                        "the service GUI (%s)",
                                        reply)};
    long major = 0, minor = 0, revision = 0;
    parse(reply, &major, &minor, &revision);
    // Tuples compare part by part, so 3.10.0 and 4.0.0 are accepted and 3.9.6 is refused.
    if (std::make_tuple(major, minor, revision) >= std::make_tuple(3L, 9L, 7L)) return {true, wxString()};
    return {false, wxString::Format("You need to upgrade your client/service to at least version 3.9.7 to use the "
                                    "service GUI. The service is running %ld.%ld.%ld",
                                    major, minor, revision)};
}
