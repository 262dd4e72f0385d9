/*
 * Runs the desktop program as a child process in a temporary directory and talks to it. start
 * writes a configuration that lists only the test server, picks a log path and keeps the
 * environment built for the private display. send starts a second instance of the program with
 * "-t" under that same environment, so start must come first. askForAdmin polls the client state
 * through send before asking the server for its document, and the remaining members read the log
 * and the process's memory figures.
 */
#include "AdminProgram.h"

#include <csignal>
#include <fstream>

#include <tinyxml2.h>

#include "foundation/ConnectionEvent.h"
#include "support/AdminRequestRoad.h"
#include "support/ProgramEnvironment.h"

using namespace std::chrono_literals;

namespace admintest {

// Sends SIGTERM only to a process that is still running, then waits up to 20 s in either case.
AdminProgram::~AdminProgram() {
    if (process_.running()) process_.signal(SIGTERM);
    process_.wait(20s);
}

bool AdminProgram::start(int serverPort) {
    config_ = dir_.file("qvui.ini");
    log_ = dir_.file("quorvane.log");
    testsupport::writeFile(config_, "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" +
                                        std::to_string(serverPort) + "\n");
    env_ = testsupport::ProgramEnvironment(dir_, display_.display()).values();
    return process_.start(testsupport::programPath("Quorvane"), {"-c", config_, "-l", log_}, env_);
}

// Each command is a separate short-lived run, given at most 20 s. Its stdout and stderr are
// joined, stdout first, so a caller sees an error text as well.
std::string AdminProgram::send(const std::string& command) {
    testsupport::ChildProcess sender;
    sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env_, 20s);
    return sender.stdoutText() + sender.stderrText();
}

// Polls for up to 60 s until the client state parses as XML and its first server's first
// connection reports remoteAdmin. A reply that fails to parse counts as not yet. The server's line
// count is taken before asking, so an ADMIN_REQUESTED line from an earlier request does not count.
// If the server is never listed, the request is not made at all.
bool AdminProgram::askForAdmin(TestServerProcess& server, const std::string& mainWindow) {
    const bool listed = testsupport::waitFor(
        [&] {
            tinyxml2::XMLDocument state;
            if (state.Parse(send("GET CLIENT STATE").c_str()) != tinyxml2::XML_SUCCESS || !state.RootElement())
                return false;
            const tinyxml2::XMLElement* server = state.RootElement()->FirstChildElement("server");
            const tinyxml2::XMLElement* connection = server ? server->FirstChildElement("connection") : nullptr;
            return connection && ConnectionEvent::fromXML(connection).remoteAdmin;
        },
        60s);
    const size_t from = server.lines().size();
    return listed && testsupport::askForAdmin(display_, mainWindow) && server.waitForLine("ADMIN_REQUESTED", 60s, from);
}

std::string AdminProgram::logText() { return testsupport::readFile(log_); }

size_t AdminProgram::logCount(const std::string& text) {
    const std::string log = logText();
    size_t count = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts 2.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// Reads VmHWM from /proc/<pid>/status. atol skips the blanks after "VmHWM:" and stops at " kB".
// The function returns 0 when the file cannot be opened or has no such line.
long AdminProgram::peakKiB() {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

}  // namespace admintest
