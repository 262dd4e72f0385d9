#include "foundation/HostPortText.h"

#include <cstdint>

#include "foundation/TextScan.h"

namespace {
// The port number: read like strtol and cut to 32 bits.
int readPort(const wxString& text) {
    return static_cast<int>(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TextScan::readDecimal(text)))));
}
}  // namespace

void HostPortText::parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort) {
    const wxString text = TextScan::trimmed(input);
    host = text;
    port = defaultPort;
    size_t colon = text.rfind(':');
    if (text.find(']') != wxString::npos) {
        if (colon == wxString::npos || colon < text.find(']')) return;
    } else if (text.Freq(':') != 1) {
        return;  // no port, or a bare IPv6 address
    }
    host = text.substr(0, colon);
    port = readPort(text.substr(colon + 1));
}
