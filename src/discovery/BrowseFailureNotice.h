// BrowseFailureNotice: tells a failed start of a DNS-SD browse once per run and error code. The first
// failure with a code is logged at error level ("Failed to start DNSServiceBrowse, error <code>", which
// brings up the System Messages window on the desktop), followed, when the code means that the DNS-SD
// daemon cannot be reached, by the reason a user can act on; the same code again (every refresh, both
// lookup services) is logged at message level only.
// Thread-safe: the lookup services' workers share one (shared()).
#pragma once

#include <mutex>
#include <set>

class BrowseFailureNotice {
public:
    static const char* const daemonNotRunningText;

    // The one of this run.
    static BrowseFailureNotice& shared();

    void report(int error);

private:
    std::mutex mutex_;
    std::set<int> reported_;
};
