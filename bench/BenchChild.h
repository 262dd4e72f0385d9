// BenchChild: a child process of a benchmark with pipes on its standard input and output, for the stand-in
// driver and the test server: commands are written to it, lines read from it (others skipped), the rest of
// its output drained so a chatty child never blocks, and it is ended (SIGTERM, then SIGKILL) when the
// object goes away. Header only. Single-threaded use (the drainer is its own thread).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// A child process with pipes on stdin and stdout.
struct Child {
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        std::vector<char*> argv;
        std::vector<std::string> a = args;
        for (std::string& s : a) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& extra : extraEnv)
                replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            if (!replaced) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& s : envStrings) envp.push_back(&s[0]);
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdinFd = in[1];
        stdoutFile = fdopen(out[0], "r");
        return err == 0;
    }
    // The next output line starting with `prefix` (other lines are skipped); "" at the end of output.
    std::string lineStartingWith(const std::string& prefix) {
        char line[4096];
        while (stdoutFile && fgets(line, sizeof line, stdoutFile)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.rfind(prefix, 0) == 0) return text;
        }
        return "";
    }
    // Reads and discards the rest of the output, so that a chatty child never blocks on a full pipe.
    void drain() {
        drainer = std::thread([this] {
            char chunk[4096];
            while (stdoutFile && fread(chunk, 1, sizeof chunk, stdoutFile) > 0) {
            }
        });
    }
    void command(const std::string& text) {
        const std::string l = text + "\n";
        if (write(stdinFd, l.data(), l.size()) < 0) return;
    }
    void stop(int sig = SIGTERM) {
        if (pid <= 0) return;
        kill(pid, sig);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            usleep(10000);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() {
        stop();
        if (drainer.joinable()) drainer.join();
        if (stdinFd >= 0) close(stdinFd);
        if (stdoutFile) fclose(stdoutFile);
    }
    pid_t pid = -1;
    int stdinFd = -1;
    FILE* stdoutFile = nullptr;
    std::thread drainer;
};


}  // namespace bench
