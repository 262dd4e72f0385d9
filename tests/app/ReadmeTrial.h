// ReadmeTrial: one trial of README.md ("Trying it"), read from the file as a user reads it: the shell lines
// of the fenced block after "<!-- trial: <name> -->" (a line that ends in "\" joined with the next). It runs
// those lines word for word, as a user runs them from the top of a built tree: in a working folder of its
// own where "build" names this build tree, with HOME there, the command interface (QV_IPC_PATH) and the
// driver socket (QV_DRIVER_SOCKET) inside it, and the display given. A line that ends in "&" starts in the
// background, its standard input empty as a script's background job has it (a PeerProcess whose output lines
// the test waits for); any other line runs through bash to its end.
//
// The fixed ports of the trials are the test's own when the test runs in a private network namespace
// (TrialSandbox), which also keeps the machine's daemons (avahi, the system bus, the system log) out of reach.
//
// Ownership: owns the folder and the background processes, which end (with their process groups) before
// the folder goes. Threading: the test's thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PeerProcess.h"

class ReadmeTrial {
public:
    // Reads the trial `name` from README.md; `display` is the DISPLAY its programs get (none when empty).
    explicit ReadmeTrial(const std::string& name, const std::string& display = "");
    ~ReadmeTrial();

    // The trial's lines; empty when README has no such trial.
    const std::vector<std::string>& lines() const { return lines_; }
    // Adds or replaces environment entries for the lines started afterwards.
    void addEnvironment(const std::map<std::string, std::string>& entries);

    // Starts line `index` (one that ends in "&") in the background and, with a `readyText`, waits for an
    // output line that contains it. Null when the line is not a background line, did not start or never
    // printed the text.
    testsupport::PeerProcess* background(size_t index, const std::string& readyText = "",
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

    struct Ran {
        int status = -1;
        std::string out, err;
    };
    // Runs line `index` (not a background line) to its end.
    Ran run(size_t index);
    // Runs a shell command of the test's own (not from README) the same way: a look a user would take.
    Ran shell(const std::string& command);
    // "build/Quorvane -t <command>": what the user's next -t would answer (standard error), for waiting.
    std::string ask(const std::string& command);

    // A file of the working folder.
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Why the trial cannot run (no such trial, a line of the wrong kind); empty when it can.
    const std::string& fault() const { return fault_; }

private:
    static std::vector<std::string> readLines(const std::string& name);
    Ran runScript(const std::string& script);

    testsupport::TempDir dir_;
    std::vector<std::string> lines_;
    std::map<std::string, std::string> environment_;
    std::vector<std::unique_ptr<testsupport::PeerProcess>> processes_;
    std::string fault_;
};

// The trials' own corner of the machine: the calling thread (and every process it starts afterwards) in a
// private network namespace (loopback only) and a private mount namespace whose /run is empty, so that the
// trials' fixed ports meet nobody else's and no program of a trial reaches the machine's avahi or system bus.
// Needs root; ready() false (with why) when it cannot be made, and the test skips.
class TrialSandbox {
public:
    TrialSandbox();
    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::string why_;
};
