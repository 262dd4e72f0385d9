// SilentServer: a loopback TCP server that accepts connections (into its backlog) and never answers, for
// tests of time-outs. The listening socket is owned and closed by the destructor.
#pragma once

#include <unistd.h>

#include "support/LoopbackSockets.h"

struct SilentServer {
    SilentServer() { fd = LoopbackSockets::listenOn(&port, 4); }
    ~SilentServer() {
        if (fd >= 0) ::close(fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int fd = -1;
    int port = 0;
};
