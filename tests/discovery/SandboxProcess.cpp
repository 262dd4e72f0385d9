/*
 * Runs a child program through posix_spawnp with stdin from /dev/null and stdout and stderr
 * appended to one file, then polls, waits for or stops it. pid_ is above zero while a child is
 * unreaped, and status_ stays -1 until reap records the exit. reap is the one place that clears
 * pid_, and running, waitExit, stop and the destructor all go through it.
 */
#include "SandboxProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;



// Gives the child five seconds after SIGTERM before stop falls back to SIGKILL.
SandboxProcess::~SandboxProcess() {
    if (pid_ > 0) stop(SIGTERM, std::chrono::seconds(5));
}

bool SandboxProcess::start(const std::vector<std::string>& argv, const std::string& outputFile,
                         const std::map<std::string, std::string>& extraEnv) {
    if (argv.empty() || pid_ > 0) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    // Keeps each inherited variable unless extraEnv sets the same key, taken as the text before
    // the first '='.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string key = text.substr(0, text.find('='));
        if (!extraEnv.count(key)) envStore.push_back(text);
    }
    for (const auto& [key, value] : extraEnv) envStore.push_back(key + "=" + value);
    std::vector<char*> env;
    // These pointers point into envStore, which must not change until the spawn is done.
    for (std::string& entry : envStore) env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
    // Append mode lets repeated runs add to one file; the dup2 below makes stderr share it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    pid_ = child;
    status_ = -1;
    return true;
}

bool SandboxProcess::reap(bool block) {
    if (pid_ <= 0) return true;
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    // With WNOHANG a still-running child gives 0, so pid_ is kept and false returned.
    if (done != pid_) return false;
    // Shell convention: a child killed by SIGKILL (9) gets 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    pid_ = -1;
    return true;
}

bool SandboxProcess::running() { return pid_ > 0 && !reap(false); }

bool SandboxProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms until the child is reaped or the deadline passes.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool SandboxProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    ::kill(pid_, signal);
    if (waitExit(timeout)) return true;
    ::kill(pid_, SIGKILL);
    reap(true);
    return false;
}

// Returns -1 when the spawn fails or the child outlives the timeout, otherwise its status.
int SandboxProcess::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& outputFile) {
    SandboxProcess child;
    if (!child.start(argv, outputFile)) return -1;
    if (!child.waitExit(timeout)) {
        child.stop(SIGKILL, std::chrono::seconds(1));
        return -1;
    }
    return child.exitStatus();
}


