// HostPortTarget: splits a test peer's "HOST:PORT" argument (an IPv6 host in brackets, "[::1]:7575") into
// its host, without the brackets, and its port text, at the last colon. Nothing is resolved or checked
// beyond that: the caller hands both to the resolver, which refuses what is not an address or a port.
//
// Header only, like ToolOptions.h; pure (no I/O, no state).
#pragma once

#include <string>

namespace hostport {

// False (host and port untouched) when the text has no colon or nothing before it.
inline bool split(const std::string& target, std::string* host, std::string* port) {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = target.substr(0, colon);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    *host = name;
    *port = target.substr(colon + 1);
    return true;
}

}  // namespace hostport
