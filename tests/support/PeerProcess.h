// PeerProcess: a test peer run as a child process (ChildProcess) that prints one line per event on its
// standard output and may take commands on its standard input, one a line (qv-test-server, qvhcd-sim,
// fake-logind, the rendezvous and flood peers). A reader thread collects the lines; tests wait for a line
// with a deadline, read them all, or take lines one by one by their start.
// Ownership: owns the child and the reader thread. The destructor sends the quit command when one is set
// (quitWith) and gives the peer 3 s to end, then kills it with its process group and joins the reader.
// Threading: use from the test's thread; lines arrive on the reader thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

class PeerProcess {
public:
    PeerProcess() = default;
    virtual ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts `argv` (argv[0] searched on PATH, so a wrapper such as "ip netns exec <name>" may come first);
    // with a `readyText`, then waits up to `timeout` for a line that contains it. False on failure.
    bool startProgram(const std::vector<std::string>& argv, const std::string& readyText = std::string(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Writes one command line to the peer's standard input (nothing when the peer is gone).
    void command(const std::string& line);
    // The command the destructor sends to ask the peer to end by itself ("quit"); none by default.
    void quitWith(const std::string& line) { quitCommand_ = line; }

    // Waits until a line containing `text` arrived (after line `from`); true when it did.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     size_t from = 0);
    // Waits for the first line, not taken before, that starts with `prefix`, takes it and returns it; "" at the
    // deadline.
    std::string waitOutput(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Lines so far.
    std::vector<std::string> lines();
    // Index of the first line containing `text`, or -1.
    int indexOf(const std::string& text);
    // How a line is matched against a text in countLines().
    enum class Match { contains, startsWith, whole };
    // How many lines so far match `text`.
    int countLines(const std::string& text, Match match = Match::contains);

    // Sends `sig` to the running peer.
    void signal(int sig);
    // Ends the peer at once (SIGKILL) and waits for it and its reader.
    void stop();

private:
    void readLines(int fd);

    ChildProcess child_;
    std::string quitCommand_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;  // guarded by mutex_
    std::vector<bool> taken_;         // guarded by mutex_: lines that waitOutput() returned
};

}  // namespace testsupport
