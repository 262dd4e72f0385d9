#include "foundation/DottedVersion.h"

#include "foundation/TextScan.h"

namespace {

struct VersionParts {
    long long major, minor, revision;
};

// With no dot, the one number fills all three parts. Otherwise the parts come from the first dot
// and the last dot. For "4.3" both dots are at index 1, so the middle length wraps round to a huge
// size_t and the middle reads "3", giving 4.3.3.
VersionParts splitVersion(const wxString& version) {
    size_t first = version.find('.');
    size_t last = version.rfind('.');
    if (first == wxString::npos) {
        long long n = TextScan::readDecimal(version);
        return {n, n, n};
    }
    return {TextScan::readDecimal(version.substr(0, first)),
            TextScan::readDecimal(version.substr(first + 1, last - first - 1)),
            TextScan::readDecimal(version.substr(last + 1))};
}

}  // namespace

// The first part that differs decides; equal texts compare as not less.
bool DottedVersion::versionLessThan(const wxString& a, const wxString& b) {
    const VersionParts va = splitVersion(a), vb = splitVersion(b);
    if (va.major != vb.major) return va.major < vb.major;
    if (va.minor != vb.minor) return va.minor < vb.minor;
    return va.revision < vb.revision;
}
