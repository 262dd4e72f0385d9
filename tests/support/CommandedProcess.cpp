/*
 * Runs a test peer as a child whose standard input and output are pipes, so the test can send it
 * command lines and read its event lines. A reader thread splits the child's output into lines and
 * collects them under `mutex_`, notifying `outputChanged_` each time. `waitOutput` takes matching
 * lines out of that collection. The destructor sends "quit", closes the input pipe, reaps or kills
 * the child, and only then joins the reader.
 */
#include "support/CommandedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

bool CommandedProcess::start(const std::vector<std::string>& argvIn) {
    // The setting is process-wide, so a write to a child that has ended returns an error instead
    // of ending the whole test process.
    signal(SIGPIPE, SIG_IGN);  // the process may be gone when a command is written
    // `posix_spawn` needs non-const `char*`, so the strings are copied here and kept alive until
    // the spawn has used them.
    std::vector<std::string> args = argvIn;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps our ends out of the child, which sees only the copies dup2'd to 0 and 1;
    // otherwise closing our write end would never give the child end of input.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // `argv[0]` is used as a path as it stands, with no PATH search.
    const int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends must go, or the reader would never see end of file on `out`,
    // because this process would still hold a write end.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    // On failure the pipe ends stay in the fields, so the destructor closes them; no reader thread
    // exists then.
    if (err != 0) {
        pid_ = -1;
        return false;
    }
    reader_ = std::thread([this] { readOutput(); });
    return true;
}

CommandedProcess::~CommandedProcess() {
    if (stdinFd_ >= 0) {
        if (pid_ > 0) command("quit");
        close(stdinFd_);
    }
    if (pid_ > 0) {
        int status = 0;
        // Polls 300 times at 10 ms, which gives the child up to 3 s to end after "quit" before it
        // is killed.
        for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (::kill(pid_, 0) == 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // The reader's `read` returns 0 only once the child's side of the output pipe is closed, so
    // the join comes after the child has ended.
    if (reader_.joinable()) reader_.join();
    if (stdoutFd_ >= 0) close(stdoutFd_);
}

void CommandedProcess::kill() {
    // Resetting `pid_` afterwards keeps the destructor from sending "quit" and waiting again.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void CommandedProcess::command(const std::string& line) {
    const std::string text = line + "\n";
    if (stdinFd_ < 0 || write(stdinFd_, text.data(), text.size()) < 0) return;
}

void CommandedProcess::readOutput() {
    std::string pending;
    char chunk[512];
    for (;;) {
        // A line without a final newline stays in `pending` and is dropped at end of file; for
        // example, reading "AB\nC" stores "AB" and keeps "C".
        const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
        if (n <= 0) return;
        pending.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::lock_guard<std::mutex> lock(mutex_);
            output_.push_back(pending.substr(0, nl));
            outputChanged_.notify_all();
        }
    }
}

std::string CommandedProcess::waitOutput(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    // `wait_for` re-runs the check after each notification. Lines are searched oldest first, and
    // only the first match is removed. An empty prefix matches any line. On time-out `found` stays
    // "".
    outputChanged_.wait_for(lock, timeout, [&] {
        for (size_t i = 0; i < output_.size(); ++i) {
            if (output_[i].rfind(prefix, 0) != 0) continue;
            found = output_[i];
            output_.erase(output_.begin() + static_cast<long>(i));
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace testsupport
