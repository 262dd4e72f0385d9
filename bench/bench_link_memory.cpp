// Twenty hostile servers each send the service-mode program one LZ4 frame that expands to the size limit
// (50 MiB; the test server's SIGHUP). Measured in one run: the program's resident memory with the twenty
// links idle before the frames (the ceiling of this run), its peak while the frames are decoded, and its
// resident memory once idle again afterwards. Prints each figure, the difference and the after/before ratio.
// A link that kept the buffers of its largest frame would hold about 100 MB of them (body and decoded
// message), so twenty such links would show as gigabytes here.
//
// Needs the program and the test server of the same build (Release: a sanitizer's quarantine of freed
// memory would hide what the program gives back). Loopback only.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"

namespace {
using namespace bench;

constexpr int kLinks = 20;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

struct Server {
    pid_t pid = -1;
    std::string out, port;
};

// Waits until every server's output holds `what` at least `times` times; false after `limit`.
bool waitForAll(const std::vector<Server>& servers, const std::string& what, size_t times,
                std::chrono::seconds limit) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        bool all = true;
        for (const Server& s : servers) all = all && count(readAll(s.out), what) >= times;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Resident memory once it has settled: sampled every 250 ms until it moved by less than 1 MB over 3 s
// (at most `limit`).
long settledRssKb(pid_t pid, std::chrono::seconds limit) {
    const auto start = Clock::now();
    std::vector<long> samples;
    while (Clock::now() - start < limit) {
        samples.push_back(statusKb(pid, "VmRSS"));
        if (samples.size() >= 12) {
            const auto last = samples.end() - 12;
            const auto [low, high] = std::minmax_element(last, samples.end());
            if (*high - *low < 1024) return samples.back();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return samples.empty() ? -1 : samples.back();
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const std::string build = buildDir();
    char dirTemplate[] = "/tmp/qvbench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::vector<Server> servers(kLinks);
    for (int i = 0; i < kLinks; ++i) {
        Server& s = servers[size_t(i)];
        s.out = dir + "/server" + std::to_string(i) + ".out";
        s.pid = spawn({build + "/tools/qv-test-server", "--port", "0", "--serial", "SN" + std::to_string(i)}, {}, s.out);
    }
    for (Server& s : servers) {
        s.port = listeningPort(s.out);
        if (s.pid < 0 || s.port.empty()) {
            std::fprintf(stderr, "bench_link_memory: a test server did not start\n");
            return 1;
        }
    }
    const std::vector<std::string> env = serviceEnvironment(dir);
    const std::string program = build + "/Quorvane";
    // Twenty frames of 50 MiB decoded at once take this shared machine seconds per link: a longer ping time
    // limit keeps the links up meanwhile (what is measured is memory, not time).
    std::ofstream(dir + "/qvui.ini") << "[General]\nAutoFind=0\n[Transport]\nPingTimeout=120\n";
    const pid_t client = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", dir + "/q.log"}, env);
    bool answering = false;
    for (int i = 0; i < 100 && !answering; ++i) {
        answering = oneShotSeconds(program, env, "VERSION", std::chrono::seconds(30)) >= 0;
        if (!answering) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const Server& s : servers)
        if (oneShotSeconds(program, env, "MANUAL HUB ADD,127.0.0.1:" + s.port, std::chrono::seconds(30)) < 0)
            std::fprintf(stderr, "bench_link_memory: adding server %s was not answered\n", s.port.c_str());
    // Idle with twenty links: each server has seen its login and the enumeration.
    if (!waitForAll(servers, "LOGIN ", 1, std::chrono::seconds(120))) {
        std::fprintf(stderr, "bench_link_memory: not every server saw a login\n");
        return 1;
    }
    const long idleKb = settledRssKb(client, std::chrono::seconds(60));
    const long idlePeakKb = statusKb(client, "VmHWM");
    // Each server sends its frame; its PING_ACK line shows the program has read it.
    const auto framesStart = Clock::now();
    for (const Server& s : servers) kill(s.pid, SIGHUP);
    for (int round = 0; round < 5 && !waitForAll(servers, "PING_ACK", 1, std::chrono::seconds(30)); ++round)
        for (const Server& s : servers)
            if (readAll(s.out).find("BIG_FRAME_SENT") == std::string::npos) kill(s.pid, SIGHUP);
    const bool allRead = waitForAll(servers, "PING_ACK", 1, std::chrono::seconds(1));
    const double framesSeconds = secondsSince(framesStart);
    const long afterKb = settledRssKb(client, std::chrono::seconds(60));
    const long peakKb = statusKb(client, "VmHWM");
    const std::string log = readAll(dir + "/q.log");
    const bool connected = count(log, "no handler function for msg 250") > 0;
    const size_t timeouts = count(log, "ping timeout");
    for (size_t i = 0; i < servers.size() && !allRead; ++i) {
        const std::string out = readAll(servers[i].out);
        if (out.find("PING_ACK") == std::string::npos)
            std::fprintf(stderr, "server %zu: frame %s, no answer to the ping after it (output in %s)\n", i,
                         out.find("BIG_FRAME_SENT") == std::string::npos ? "not sent" : "sent", servers[i].out.c_str());
    }

    kill(client, SIGTERM);
    waitExit(client, std::chrono::seconds(30));
    for (const Server& s : servers) {
        kill(s.pid, SIGTERM);
        waitExit(s.pid, std::chrono::seconds(5));
    }
    std::printf("%d links, each sent one LZ4 frame expanding to 50 MiB; read by all: %s (%.1f s)%s; links closed "
                "for a ping time-out: %zu\n",
                kLinks, allRead ? "yes" : "NO", framesSeconds, connected ? "" : " (the log shows no such frame)",
                timeouts);
    std::printf("%-44s %10s\n", "resident memory", "MB");
    std::printf("%-44s %10.1f\n", "twenty idle links before the frames (ceiling)", idleKb / 1024.0);
    std::printf("%-44s %10.1f\n", "peak while the frames were read", peakKb / 1024.0);
    std::printf("%-44s %10.1f\n", "idle again after the frames", afterKb / 1024.0);
    std::printf("after - before: %.1f MB; after/before ratio: %.2f; peak before the frames %.1f MB\n",
                (afterKb - idleKb) / 1024.0, double(afterKb) / double(idleKb), idlePeakKb / 1024.0);
    std::error_code ignored;
    if (allRead) std::filesystem::remove_all(dir, ignored);
    return allRead ? 0 : 1;
}
