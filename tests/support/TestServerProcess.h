// TestServerProcess: runs build/tools/qv-test-server as a child process on a free loopback port and
// collects its stdout lines (one per event: "RX type=.. size=..", "LOGIN ...", "PING_ACK ...", ...); it also
// starts the other line-printing peers (startProgram). A PeerProcess: the destructor kills the peer.
// Threading: use from the test's thread; lines arrive on the reader thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/PeerProcess.h"

class TestServerProcess : public testsupport::PeerProcess {
public:
    // Starts the server with `args` (besides "--port 0") and waits for its port. false on failure.
    bool start(const std::vector<std::string>& args = {});
    // Starts any line-printing peer (see PeerProcess::startProgram) and waits for a line containing
    // `readyText`. A ready line "LISTENING <port>" also sets port(). false on failure.
    bool startProgram(const std::vector<std::string>& argv, const std::string& readyText,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

    int port() const { return port_; }

private:
    int port_ = 0;
};
