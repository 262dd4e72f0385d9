// GoodLink: the good link of the benchmarks that flood the program with hostile peers: the service-mode
// program with the stand-in driver (qvhcd-sim) and one test server whose one device the program uses, and
// one-at-a-time USB requests of 512 bytes timed at the driver (bulk-for). Also what the benchmarks report of
// it under a flood against the same link with no hostile peer in the same run: its request rate and the
// ratio to the paired runs without a flood, its longest wait, the requests that waited over 200 ms, the
// requests lost (sent, never answered), whether it was closed, the program's peak memory growth per hostile
// link, and the owner's "-t VERSION" (median and longest) asked meanwhile, against the runs without a flood.
// Header only; single-threaded use.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchChild.h"
#include "BenchProcess.h"

namespace bench {

class GoodLink {
public:
    static constexpr int requestBytes = 512;

    struct Sample {
        double rps = 0, p50Ms = 0, maxMs = 0;
        long slow = 0;  // requests answered after more than 200 ms
        long lost = 0;  // requests sent and never answered
        bool complete = false;
        std::vector<double> versionMs;  // "-t VERSION" asked meanwhile (a failed one counts as 60 s)
    };

    ~GoodLink() { stop(); }

    // Before start(): the good server speaks TLS with `serverPem` (its certificate and key) and the program
    // checks it against `caFile` (its port goes in the program's list of TLS ports).
    void secure(const std::string& caFile, const std::string& serverPem) {
        caFile_ = caFile;
        serverPem_ = serverPem;
    }

    // Starts the good server (with `serverOptions` besides its own), the driver and the program (its
    // configuration: the good server in the manual list, every device used, plus `generalKeys`, lines of the
    // General section) and waits until the device is attached. The program is `programBuild`'s when given
    // (another build's, with this build's peers); `warmUp`: 2 s of requests before it returns.
    bool start(const std::string& build, const std::string& generalKeys = "",
               const std::vector<std::string>& serverOptions = {}, const std::string& programBuild = "",
               bool warmUp = true) {
        build_ = programBuild.empty() ? build : programBuild;
        dir_ = benchDirectory("qvgood");
        serverOut_ = dir_ + "/good-server.out";
        std::vector<std::string> serverArgs = {build + "/tools/qv-test-server", "--port", "0", "--serial", "GOOD-1",
                                               "--device-ext", "address=5,vid=1,pid=2", "--quiet-usb"};
        serverArgs.insert(serverArgs.end(), serverOptions.begin(), serverOptions.end());
        if (!serverPem_.empty()) serverArgs.insert(serverArgs.end(), {"--tls-cert", serverPem_});
        const pid_t server = spawn(serverArgs, {}, serverOut_);
        server_ = server;
        const std::string port = listeningPort(serverOut_);
        if (server < 0 || port.empty()) return fail("the good server did not start");
        const std::string socketPath = dir_ + "/qvhcd.sock";
        if (!sim_.start({build + "/tools/qvhcd-sim", "--socket", socketPath}) || sim_.lineStartingWith("READY").empty())
            return fail("the stand-in driver did not start");
        // A kextstat on PATH that reports the carried driver as loaded, so nothing is installed.
        const std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0700);
        std::ofstream(bin + "/kextstat") << "#!/bin/sh\necho '  1 0 0x0 0x0 0x0 com.quorvane.qvhcd (2.0.3) X <1>'\n";
        chmod((bin + "/kextstat").c_str(), 0755);
        const std::string tlsKeys = caFile_.empty() ? "" : "SSLCAFile=" + caFile_ + "\nSSLPort=" + port + "\n";
        std::ofstream(dir_ + "/qvui.ini") << "[General]\nAutoFind=0\n"
                                          << tlsKeys << generalKeys << "[Settings]\nManualHubs=127.0.0.1:" << port
                                          << "\n[AutoShare]\nAll=1\n";
        const char* path = getenv("PATH");
        env_ = {"DISPLAY=", "QV_IPC_PATH=" + dir_ + "/qvc", "HOME=" + dir_, "TMPDIR=" + dir_,
                "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "QV_DRIVER_SOCKET=" + socketPath};
        program_ = spawn({build_ + "/Quorvane", "-n", "-e", "-c", dir_ + "/qvui.ini", "-l", dir_ + "/q.log"}, env_);
        if (program_ < 0) return fail("the program did not start");
        sim_.command("wait-attached 1 30000");
        if (sim_.lineStartingWith("WAIT-") != "WAIT-OK") return fail("the device was not attached");
        if (warmUp) measure(2000);
        return true;
    }

    // One-at-a-time requests (`inflight` at a time) for `ms` milliseconds, with the owner's "-t VERSION" asked
    // again and again meanwhile (unless `askVersion` is false: a measure of the data path alone).
    Sample measure(int ms, int inflight = 1, bool askVersion = true) {
        std::atomic<bool> done{!askVersion};
        std::vector<double> versions;
        std::thread asker([&] {
            while (!done) {
                const double seconds = oneShotSeconds(build_ + "/Quorvane", env_, "VERSION");
                versions.push_back(seconds < 0 ? 60e3 : seconds * 1e3);
            }
        });
        sim_.command("bulk-for first " + std::to_string(ms) + " " + std::to_string(requestBytes) + " " +
                     std::to_string(inflight));
        const std::string line = sim_.lineStartingWith("BULK");
        done = true;
        asker.join();
        Sample s;
        s.complete = line.rfind("BULK ", 0) == 0;
        s.rps = field(line, "rps");
        s.p50Ms = field(line, "p50us") / 1e3;
        s.maxMs = field(line, "maxus") / 1e3;
        s.slow = long(field(line, "slow"));
        s.lost = long(field(line, "lost"));
        s.versionMs = versions;
        return s;
    }

    // `count` requests of `size` data bytes for the device, `inflight` at a time: the driver's BULK line.
    std::string bulk(long count, uint32_t size, long inflight) {
        sim_.command("bulk first " + std::to_string(count) + " " + std::to_string(size) + " " + std::to_string(inflight));
        return sim_.lineStartingWith("BULK");
    }

    // A command to the stand-in driver, and its next output line starting with `answer` ("" for none).
    std::string driver(const std::string& text, const std::string& answer = "") {
        sim_.command(text);
        return answer.empty() ? "" : sim_.lineStartingWith(answer);
    }

    // "-t <command>" to the program: true when answered.
    bool command(const std::string& text) { return commandSeconds(text) >= 0; }
    // The seconds "-t <command>" took to be answered; negative when it was not.
    double commandSeconds(const std::string& text) { return oneShotSeconds(build_ + "/Quorvane", env_, text); }
    // True once the good server has seen its client leave (the program closed the good link).
    bool goodLinkClosed() const { return readAll(serverOut_).find("DISCONNECTED") != std::string::npos; }
    // Sends `signal` to the good server; what it printed so far.
    void signalServer(int signal) const { kill(server_, signal); }
    std::string serverOutput() const { return readAll(serverOut_); }
    pid_t program() const { return program_; }
    pid_t server() const { return server_; }
    const std::string& dir() const { return dir_; }

    // Starts the program's peak memory figure (VmHWM) afresh.
    void resetPeakMemory() const { std::ofstream("/proc/" + std::to_string(program_) + "/clear_refs") << "5"; }

    void stop() {
        if (program_ > 0) {
            kill(program_, SIGTERM);
            waitExit(program_, std::chrono::seconds(30));
            program_ = -1;
        }
        sim_.command("quit");
        sim_.stop();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitExit(server_, std::chrono::seconds(5));
            server_ = -1;
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }

    // The number after " <name>=" in a line of the stand-in driver; 0 when there is none.
    static double field(const std::string& line, const std::string& name) {
        const size_t at = line.find(" " + name + "=");
        return at == std::string::npos ? 0 : std::atof(line.c_str() + at + name.size() + 2);
    }

private:
    bool fail(const char* what) {
        std::fprintf(stderr, "good link: %s (see %s)\n", what, dir_.c_str());
        return false;
    }

    std::string build_, dir_, serverOut_, caFile_, serverPem_;
    std::vector<std::string> env_;
    pid_t server_ = -1, program_ = -1;
    Child sim_;
};

// CPU seconds of each thread of `pid` (utime + stime of /proc/<pid>/task/*/stat), by thread id.
inline std::map<std::string, double> threadCpu(pid_t pid) {
    std::map<std::string, double> seconds;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string text = readAll(base + "/" + entry->d_name + "/stat");
            const size_t close = text.rfind(')');
            unsigned long utime = 0, stime = 0;
            if (close != std::string::npos &&
                std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                seconds[entry->d_name] = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
        }
        closedir(dir);
    }
    return seconds;
}

// The good link's figures under one flood (peers hostile peers), paired with runs without a flood just before
// and just after it.
struct FloodRow {
    std::string name;
    int peers = 0;
    GoodLink::Sample before, during, after;
    long memoryBeforeKb = 0, peakKb = 0;
    bool closed = false;
    double programCpu = 0;  // the program's CPU under the flood, in cores
    double busiestCpu = 0;  // its busiest thread's (the data-path loop, as a rule), in cores
    double leastRatio = 0.7;  // the row's target for rateRatio()

    double rateRatio() const {
        const double calm = (before.rps + after.rps) / 2;
        return calm > 0 ? during.rps / calm : 0;
    }
    double mibPerPeer() const { return peers > 0 ? double(peakKb - memoryBeforeKb) / 1024.0 / peers : 0; }
    static double longest(const std::vector<double>& values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    std::vector<double> calmVersions() const {
        std::vector<double> calm = before.versionMs;
        calm.insert(calm.end(), after.versionMs.begin(), after.versionMs.end());
        return calm;
    }

    static void printHeader() {
        std::printf("%-18s %5s %8s %8s %9s %6s %8s %8s %6s %5s %8s %6s %5s %7s %15s %15s %s\n", "flood", "peers",
                    "calm rps", "calm max", "flood rps", "ratio", "p50 ms", "max ms", ">200", "lost", "MiB/peer",
                    "closed", "cpu", "busiest", "calm -t med/max", "flood -t med/max",
                    "targets (ratio >= 0.7, max <= 200 ms, none lost or closed, <= 8 MiB a peer, -t < 200 ms)");
    }
    void print() const {
        const double versionMax = longest(during.versionMs);
        const bool met = rateRatio() >= leastRatio && during.maxMs <= 200 && during.lost == 0 && !closed &&
                         mibPerPeer() <= 8 && during.complete && versionMax < 200;
        char verdict[64];
        if (!during.complete) std::snprintf(verdict, sizeof verdict, "INCOMPLETE (a request went unanswered 10 s)");
        else if (leastRatio == 0.7) std::snprintf(verdict, sizeof verdict, "%s", met ? "met" : "MISSED");
        else std::snprintf(verdict, sizeof verdict, "%s (ratio >= %.1f)", met ? "met" : "MISSED", leastRatio);
        std::printf("%-18s %5d %8.0f %8.1f %9.0f %6.2f %8.2f %8.1f %6ld %5ld %8.2f %6s %5.2f %7.2f %7.0f/%-7.0f %7.0f/%-7.0f %s\n",
                    name.c_str(), peers, (before.rps + after.rps) / 2, std::max(before.maxMs, after.maxMs), during.rps,
                    rateRatio(), during.p50Ms, during.maxMs, during.slow, during.lost, mibPerPeer(), closed ? "yes" : "no",
                    programCpu, busiestCpu, median(calmVersions()), longest(calmVersions()), median(during.versionMs),
                    versionMax, verdict);
    }
};

// Measures `good` for `ms` without a flood, under the flood that `startFlood` starts with `peers` hostile
// peers (it returns the function that ends it), and without again.
inline FloodRow measureUnderFlood(GoodLink& good, const std::string& name, int peers, int ms,
                                  const std::function<std::function<void()>(int peers)>& startFlood) {
    FloodRow row;
    row.name = name;
    row.peers = peers;
    row.before = good.measure(ms);
    row.memoryBeforeKb = statusKb(good.program(), "VmRSS");
    good.resetPeakMemory();
    const std::function<void()> endFlood = startFlood(peers);
    const std::map<std::string, double> cpuBefore = threadCpu(good.program());
    const auto measured = Clock::now();
    row.during = good.measure(ms);
    const double seconds = secondsSince(measured);
    row.peakKb = statusKb(good.program(), "VmHWM");
    for (const auto& thread : threadCpu(good.program())) {
        const auto before = cpuBefore.find(thread.first);
        const double used = (thread.second - (before == cpuBefore.end() ? 0 : before->second)) / seconds;
        row.programCpu += used;
        row.busiestCpu = std::max(row.busiestCpu, used);
    }
    if (endFlood) endFlood();
    row.after = good.measure(ms);
    row.closed = good.goodLinkClosed();
    return row;
}

}  // namespace bench
