// HookRunner: runs client hook commands through the system shell on its own worker thread, one job at a
// time in the order submitted, each command with a time limit.
//
// A job is a list of hook commands run one after the other, then an optional follow-up (for example the
// posting of the bind request that waited for the before-bind hooks). Each command runs as
// "/bin/sh -c <command>" in its own process group, with standard input from /dev/null and no descriptor of
// the client other than standard output and error; after it ends the runner logs
// Executed <key> "<command>" returned <wait status>. A command still running at the time limit is killed
// with its process group (and logged); the job then goes on.
//
// Ownership and threading: the runner owns its worker thread, started at the first submit(). submit() may
// be called from any thread; shutdown() (main thread) drops the jobs not yet started, kills a running
// command, joins the thread and stops follow-ups from running. Follow-ups run on the worker thread and
// must only post events. At most `maxJobs` jobs wait; more are refused.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/string.h>

class HookRunner {
public:
    struct Command {
        wxString key;      // the configuration key the command came from (for the log line)
        wxString command;  // one shell command line
    };
    struct Job {
        std::vector<Command> commands;
        std::function<void()> followUp;  // may be empty
    };

    explicit HookRunner(std::chrono::milliseconds timeLimit = std::chrono::seconds(60), size_t maxJobs = 256);
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // Queues a job. False when the runner is shut down, the queue is full or the thread cannot start; the
    // job (and its follow-up) is then dropped and the reason logged.
    bool submit(Job job);
    void shutdown();
    // Jobs queued or running.
    size_t busyCount();

    // Runs one command to its end or the time limit and returns the raw wait status (-1 when it could
    // not be started). `stop` is polled; when it turns true the command is killed. Any thread.
    static int runCommand(const wxString& command, std::chrono::milliseconds timeLimit,
                          const std::function<bool()>& stop, bool* timedOut);

private:
    void run();
    void runJob(Job& job);

    const std::chrono::milliseconds timeLimit_;
    const size_t maxJobs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool running_ = false;  // a job is being worked on
    bool stopping_ = false;
    std::thread thread_;
};
