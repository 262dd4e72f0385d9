// Network: the test server's sockets: its loopback listener, the reverse mode's connection out to a
// client's reverse listener (--reverse HOST:PORT: once, after LISTENING; REVERSE_CONNECTED or REVERSE_FAILED
// is printed first), and the graceful end of a session.
#pragma once

#include <string>

#include "Options.h"

// Listens on 127.0.0.1 (::1 with --ipv6) at --port (0: any free port); the socket, and the port in `*port`;
// -1 on failure.
int listenLoopback(const Options& o, int* port);
// Ends a session with a FIN rather than a reset: unread client bytes at close() would make the kernel send
// RST, which the client reports as an error instead of a graceful disconnect. Closes `client`.
void closeGracefully(int client);
// Connects out to "host:port" (a client's reverse listener), from the numeric address `source` when it is
// not empty; -1 on failure.
int connectOut(const std::string& target, const std::string& source);
