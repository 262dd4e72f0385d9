/*
 * Logs failed DNS-SD browse starts through one process-wide instance, at error level only the
 * first time each code is seen.
 */
#include "discovery/BrowseFailureNotice.h"

#include <dns_sd.h>

#include <wx/log.h>

const char* const BrowseFailureNotice::daemonNotRunningText =
    "the DNS-SD daemon (avahi-daemon) is not running: servers are not found automatically";

BrowseFailureNotice& BrowseFailureNotice::shared() {
    static BrowseFailureNotice notice;
    return notice;
}

void BrowseFailureNotice::report(int error) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // insert's second is true only for a code not yet in the set; the lock covers the set
        // alone, not the logging.
        first = reported_.insert(error).second;
    }
    if (!first) {
        wxLogMessage("Failed to start DNSServiceBrowse, error %d", error);
        return;
    }
    wxLogError("Failed to start DNSServiceBrowse, error %d", error);
    // The dns_sd layer answers every call with "unknown" when it cannot reach the daemon.
    if (error == kDNSServiceErr_Unknown)
        wxLogError("%s", daemonNotRunningText);
}
