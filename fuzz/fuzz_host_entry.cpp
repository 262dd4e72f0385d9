// libFuzzer target: arbitrary bytes (read as UTF-8) as a typed server or client entry through the entry
// check, and as a stored list entry through the list's own reading. Besides not crashing: an accepted entry
// has a host the check takes and a port from 1 to 65535; the entry written from it ("host:port", an IPv6
// address in brackets) is accepted again with the same host and port, and a removal given either the typed
// text or the written entry names that same host and port (the text that added an entry removes it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <wx/string.h>

#include "discovery/ManualLookupService.h"
#include "foundation/HostPortText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    wxString host, why;
    int port = 0;
    if (!HostPortText::parseEntry(text, host, port, 7575, &why)) {
        if (why.empty()) std::abort();
    } else {
        if (!HostPortText::isHostText(host) || port < 1 || port > 65535) std::abort();
        const wxString entry = HostPortText::joinHostPort(host, port);
        wxString again;
        int againPort = 0;
        if (!HostPortText::parseEntry(entry, again, againPort, 1, nullptr) || again != host || againPort != port)
            std::abort();
        for (const wxString& removal : {text, entry}) {
            HostPortText::parseRemoval(removal, again, againPort, 7575);
            if (again != host || againPort != port) std::abort();
        }
        // The stored form reads back as the same server.
        if (!ManualLookupService::parseEntry(entry.Lower(), &again, &againPort) || againPort != port ||
            again != host.Lower())
            std::abort();
    }
    // The list's own reading of whatever is stored: a server it offers has a host the check takes.
    if (ManualLookupService::parseEntry(text, &host, &port) && (!HostPortText::isHostText(host) || port < 1))
        std::abort();
    return 0;
}
