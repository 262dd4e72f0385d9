/*
 * Spawns a tool with posix_spawnp, its standard streams on /dev/null or a pipe, then waits for it
 * against one deadline. drainOutput reads the pipe until the pipe closes; reap then polls for the
 * exit and kills the tool at the deadline or on cancel. With a cancel flag the tool leads its own
 * process group, and killAndReap signals that group as a whole.
 */
#include "platform/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The poll wait is the time left, capped at cancelCheck so the cancel flag is rechecked: 250 ms
// left gives 100, 40 ms gives 40, and a passed deadline gives 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const long long slice = ToolRunner::cancelCheck.count();
    return left < 0 ? 0 : static_cast<int>(left > slice ? slice : left);
}

bool isCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Reads the pipe until it closes, the deadline passes or the caller cancels; keeps at most maxOutputBytes.
void drainOutput(int fd, std::string& output, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    char chunk[4096];
    while (Clock::now() < deadline && !isCancelled(cancel)) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        // Interrupts, timeouts and poll errors all loop back to recheck the deadline and the
        // cancel flag.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the drain; end of file comes once the tool, and
        // anything that inherited its output, has closed the pipe.
        if (n <= 0) return;
        // Once maxOutputBytes are kept, later bytes are still read and dropped, so the tool is
        // never blocked on a full pipe.
        const size_t room = ToolRunner::maxOutputBytes - output.size();
        output.append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
}

// Kills the tool (its whole process group when it has one of its own) and reaps it.
void killAndReap(pid_t pid, bool ownGroup) {
    if (!ownGroup || kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child until the deadline or the cancel; kills it then. Fills the exit fields.
void reap(pid_t pid, Clock::time_point deadline, const std::atomic<bool>* cancel, ToolResult& result) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // A wait error other than an interrupt leaves exitStatus at -1 and sets neither timedOut
        // nor cancelled.
        if (done < 0 && errno != EINTR) return;
        const bool cancelled = isCancelled(cancel);
        if (cancelled || Clock::now() >= deadline) {
            // ownGroup matches run(): the tool was put in a group of its own only when there is a
            // cancel flag.
            killAndReap(pid, cancel != nullptr);
            (cancelled ? result.cancelled : result.timedOut) = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolResult ToolRunner::run(const std::vector<std::string>& argv, bool captureOutput,
                           std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
    ToolResult result;
    if (argv.empty() || argv[0].empty()) {
        result.startError = EINVAL;
        return result;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Both pipe ends are close-on-exec; the dup2 onto descriptor 1 gives the child an inheritable
    // copy of the write end.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // A tool that may be cancelled leads a process group of its own, so the cancel reaches what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (cancel) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so the read sees end of file once the child's copies close.
    if (captureOutput) close(pipeFds[1]);
    if (err != 0) {
        if (captureOutput) close(pipeFds[0]);
        result.startError = err;
        return result;
    }
    result.started = true;
    // The time limit counts from the spawn; the drain and the reap share it.
    const Clock::time_point deadline = Clock::now() + timeout;
    if (captureOutput) {
        drainOutput(pipeFds[0], result.output, deadline, cancel);
        close(pipeFds[0]);
    }
    reap(pid, deadline, cancel, result);
    return result;
}
