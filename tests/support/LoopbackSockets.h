// LoopbackSockets: small socket helpers for tests, loopback only. Descriptors returned are owned by
// the caller (close them, or hand them to a transport).
#pragma once

#include <cstddef>
#include <string>

class LoopbackSockets {
public:
    // A listening TCP socket on 127.0.0.1 (or ::1 with `ipv6`) at a free port (*port receives it); -1 on failure.
    static int listenOn(int* port, int backlog = 8, bool ipv6 = false);
    // A connected pair over 127.0.0.1: *client is the connecting end, *server the accepted end.
    static bool connectedPair(int* client, int* server);
    // A port on 127.0.0.1 that nothing listens on (bound once, then released).
    static int closedPort();
    // Writes all bytes (blocking); false on failure.
    static bool writeAll(int fd, const void* bytes, size_t length);
};
