// RequestOrigin: who sent a command request, as far as the endpoint that received it can tell.
// The local socket knows its peer's user id (peer credentials); the named pipes do not.
// A value record; copied freely between threads.
#pragma once

#include <sys/types.h>
#include <unistd.h>

struct RequestOrigin {
    bool peerKnown = false;  // true when `uid` was read from the peer's credentials
    uid_t uid = 0;

    // A request whose sender is unknown (the pipes, or a caller that names none).
    static RequestOrigin unknown() { return RequestOrigin{}; }
    // A request whose sender's user id is known.
    static RequestOrigin peer(uid_t peerUid) { return RequestOrigin{true, peerUid}; }

    // True when the sender is root or the user this process runs as.
    bool trusted() const { return peerKnown && (uid == 0 || uid == ::geteuid()); }
};
