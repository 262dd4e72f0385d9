// BenchProcess: what the whole-program benchmarks share: the build folder they run from, a fresh folder for a
// run, starting a program with extra environment, waiting for its end without polling, timing a "-t" command,
// reading a file whole, a test peer's port, a process's memory figures, medians, and a private network.
// Header only (every .cpp under bench/ is a program of its own). Single-threaded use.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
using Clock = std::chrono::steady_clock;

// The build folder of this benchmark program (the parent of its bench/ folder).
inline std::string buildDir() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
}

// A fresh folder only this user can enter, "/tmp/<prefix>-XXXXXX", for one run's files; the caller removes
// it. Ends the program when none can be made.
inline std::string benchDirectory(const std::string& prefix = "qvbench") {
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(&path[0])) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return path;
}

// Starts `args` with `env` added to this process's environment; stdout to `out` (a file) when given, stderr
// to `err` when given, else to /dev/null. Returns the pid, or -1.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& out = "", const std::string& err = "") {
    std::vector<std::string> a = args, e = env;
    for (char** entry = environ; *entry; ++entry) e.push_back(*entry);
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(&s[0]);
    for (std::string& s : e) envp.push_back(&s[0]);
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err.empty()) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Reaps the child `pid`, waiting at most `timeout` (on its process descriptor, so the end is seen at once).
// False when it is still running; its wait status goes to `status` when one is given.
inline bool waitExit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (processFd >= 0) {
        pollfd entry{processFd, POLLIN, 0};
        (void)!poll(&entry, 1, static_cast<int>(timeout.count()));
        close(processFd);
        return waitpid(pid, status, WNOHANG) == pid;
    }
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Seconds "<program> -t <command>" takes to end with an answer (exit status 0, or 1 for an answer that says
// "FAILED"), or -1 when it ended without one (no client running yet, "ERROR") or did not end within `limit`.
// The printed answer is discarded.
inline double oneShotSeconds(const std::string& program, const std::vector<std::string>& env,
                             const std::string& command,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto start = Clock::now();
    const pid_t pid = spawn({program, "-t", command}, env, "/dev/null");
    int status = 0;
    if (pid < 0 || !waitExit(pid, limit, &status)) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The machine's load averages over 1, 5 and 15 minutes ("0.52 0.41 0.30"); the machine may be shared.
inline std::string loadAverage() {
    const std::string text = readAll("/proc/loadavg");
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field) end = text.find(' ', end + (field ? 1 : 0));
    return text.substr(0, end);
}

// The port a test peer printed as "LISTENING <port>" into the file `out`, waited for up to 10 s; empty if none.
inline std::string listeningPort(const std::string& out) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = readAll(out);
        const size_t at = text.find("LISTENING ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return text.substr(at + 10, text.find('\n', at) - at - 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// The environment of a service-mode program run by a benchmark in the folder `dir`: no display, its own
// command endpoint and home, and a driver socket that is not there.
inline std::vector<std::string> serviceEnvironment(const std::string& dir) {
    return {"DISPLAY=", "QV_IPC_PATH=" + dir + "/qvc", "HOME=" + dir, "QV_DRIVER_SOCKET=" + dir + "/none.sock"};
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM), or -1.
inline long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Moves this process (and every process it starts afterwards) into a fresh network namespace of its own, with
// only its loopback, brought up (127.0.0.1 and ::1). Needs root; false when it cannot be made.
inline bool enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    return up;
}

// Seconds from `start` to now.
inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace bench
