// TestServerProcess: runs build/tools/qv-test-server as a child process on a free loopback port and
// collects its stdout lines (one per event: "RX type=.. size=..", "LOGIN ...", "PING_ACK ...", ...).
// Ownership: the object owns the child and its reader thread; the destructor kills the child (by pid)
// and joins the reader. Threading: use from the test's thread; lines arrive on the reader thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestServerProcess {
public:
    // Starts the server with `args` (besides "--port 0") and waits for its port. false on failure.
    bool start(const std::vector<std::string>& args = {});
    // Starts any line-printing peer: `argv` (argv[0] searched on PATH, so a wrapper such as
    // "ip netns exec <name>" may come first), then waits for a line containing `readyText`. A ready line
    // "LISTENING <port>" also sets port(). false on failure.
    bool startProgram(std::vector<std::string> argv, const std::string& readyText,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~TestServerProcess();

    int port() const { return port_; }
    // Waits until a line containing `text` arrived (after line `from`); true when it did.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     size_t from = 0);
    // Lines so far.
    std::vector<std::string> lines();
    // Index of the first line containing `text`, or -1.
    int indexOf(const std::string& text);
    // How a line is matched against a text in countLines().
    enum class Match { contains, startsWith, whole };
    // How many lines so far match `text`.
    int countLines(const std::string& text, Match match = Match::contains);
    // Sends `sig` to the running server (SIGUSR1 frees the devices held by another client).
    void signal(int sig);
    // Stops the server now (kill, wait).
    void stop();

private:
    void readLines(int fd);

    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};
