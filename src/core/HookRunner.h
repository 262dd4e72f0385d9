// HookRunner: runs client hook commands through the system shell on a small pool of worker threads, each
// command with a time limit.
//
// A job is a list of hook commands run one after the other, then an optional follow-up (for example the
// posting of the bind request that waited for the before-bind hooks). Every job belongs to a lane (one per
// device): the jobs of one lane run one at a time in the order submitted; jobs of different lanes run side
// by side, at most `maxWorkers` at once, so a hook that sleeps holds up only its own device. Each command
// runs as "/bin/sh -c <command>" in its own process group, with standard input from /dev/null and no
// descriptor of the client other than standard output and error; after it ends the runner logs
// Executed <key> "<command>" returned <wait status>. A command still running at the time limit is killed
// with its process group (and logged); the job then goes on.
//
// Ownership and threading: the runner owns its worker threads, started as jobs need them (never more than
// `maxWorkers`). submit() may be called from any thread; shutdown() (main thread) drops the jobs not yet
// started, kills the running commands, joins every worker and stops follow-ups from running. Follow-ups
// run on a worker thread and must only post events. At most `maxJobs` jobs wait (over all lanes); more are
// refused.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "entry/UniqueFd.h"

class HookRunner {
public:
    struct Command {
        wxString key;      // the configuration key the command came from (for the log line)
        wxString command;  // one shell command line
    };
    struct Job {
        std::vector<Command> commands;
        std::function<void()> followUp;  // may be empty
        uint64_t lane = 0;                // jobs of one lane run in order, one at a time
    };

    explicit HookRunner(std::chrono::milliseconds timeLimit = std::chrono::seconds(60), size_t maxJobs = 256,
                        size_t maxWorkers = 8);
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // Queues a job. False when the runner is shut down, the queue is full or no worker thread can start;
    // the job (and its follow-up) is then dropped and the reason logged.
    bool submit(Job job);
    void shutdown();
    // Jobs queued or running. Any thread.
    size_t busyCount() const;
    // Worker threads started so far (never more than `maxWorkers`; a worker lives until shutdown()). Workers
    // start within submit(), so right after it this says whether a job has a worker of its own. Any thread.
    size_t workerCount() const;

    // Runs one command to its end or the time limit and returns the raw wait status (-1 when it could
    // not be started). The caller sleeps on the child's process descriptor, so a running command costs no
    // wake-ups; when `wakeFd` (ignored when -1) turns readable the command is killed. Any thread.
    static int runCommand(const wxString& command, std::chrono::milliseconds timeLimit, int wakeFd,
                          bool* timedOut);

private:
    static bool isReadable(int fd);
    void run();
    void runJob(Job& job);
    // With the lock held: the first waiting job whose lane is idle, or jobs_.end().
    std::deque<Job>::iterator nextRunnable();
    // With the lock held: waiting jobs that could start now (one per idle lane).
    size_t runnableCount() const;
    // With the lock held: starts workers until every runnable job has one or the pool is full. False when
    // no worker exists and none can start.
    bool ensureWorkers();

    const std::chrono::milliseconds timeLimit_;
    const size_t maxJobs_;
    const size_t maxWorkers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;          // waiting, in submit order
    std::set<uint64_t> busyLanes_;  // lanes with a job being worked on
    size_t idleWorkers_ = 0;        // workers waiting for a job
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    UniqueFd stopRead_, stopWrite_;  // written once by shutdown(): kills the running commands
};
