// Twenty hostile servers each send the service-mode program one LZ4 frame that expands to the size limit
// (50 MiB; the test server's SIGHUP). Measured in one run: the program's resident memory with the twenty
// links idle before the frames (the ceiling of this run), its peak while the frames are decoded, and its
// resident memory once idle again afterwards. Prints each figure, the difference and the after/before ratio.
// A link that kept the buffers of its largest frame would hold about 100 MB of them (body and decoded
// message), so twenty such links would show as gigabytes here.
//
// Then the memory a hostile server link can make the program hold, per link, with 1, 10 and 32 such servers
// at once, against the same number of idle servers in the same run (each its own program):
//   fill     each server sends a 50 MiB USB answer as fast as the program takes it, all but its last byte
//   noread   each server reads nothing once logged in and sends its own pings without end
// Measured over 30 s from the servers' addition: the program's peak resident memory growth per link (idle and
// hostile, and their difference), and the links closed meanwhile (a manual server is connected again after a
// close, so the figures cover what a server keeps doing).
//
// And what large answers leave behind ("large"): one server whose device the program uses answers 12 requests
// of 64 bytes with 50 MB each (an IN transfer's; uncompressed), one at a time: the program's resident memory idle before, once the last
// answer is in, and 30 s later, against the idle figure (target: back within 32 MiB of it). Then the same with
// requests of 50 MB too (an OUT transfer's each way), which the program receives from the driver; and with
// such requests compressed as the program sends them by default (their data is zeros, which LZ4 shrinks to
// almost nothing: what the LZ4 scratch of a 50 MB message leaves behind shows). And ("large-lz4") 64-byte
// requests answered with 50 MB LZ4-compressed (each decoded into a block of the program's large-block pool,
// which must be given back once idle). With
// QV_BENCH_BASELINE=OTHER_BUILD_DIR the same is measured with that build's program in the same run.
//
// Arguments: "frames" (the twenty 50 MiB LZ4 frames), "fill", "noread", "large" ("large-compressed": its
// compressed-requests row alone; "large-lz4": its LZ4 answers' row alone); all when none is given.
// Needs the program and the test server of the same build (Release: a sanitizer's quarantine of freed
// memory would hide what the program gives back). Loopback only.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "GoodLink.h"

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

// Starts the service-mode program in `dir` with the configuration `ini` and waits until it answers.
pid_t startProgram(const std::string& program, const std::string& dir, const std::vector<std::string>& env,
                   const std::string& ini) {
    std::ofstream(dir + "/qvui.ini") << ini;
    const pid_t client = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", dir + "/q.log"}, env);
    for (int i = 0; i < 100 && oneShotSeconds(program, env, "VERSION", std::chrono::seconds(30)) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return client;
}

// The peak resident memory growth of a program with `links` test servers started with `options` in its manual
// list, over `seconds` from their addition; *closed: the links it closed meanwhile. Negative when it failed.
double peakGrowthKb(const std::string& build, int links, const std::vector<std::string>& options, int seconds,
                    size_t* closed) {
    const std::string dir = benchDirectory();
    std::vector<Server> servers(static_cast<size_t>(links));
    for (int i = 0; i < links; ++i) {
        Server& s = servers[size_t(i)];
        s.out = dir + "/server" + std::to_string(i) + ".out";
        std::vector<std::string> args = {"/usr/bin/nice", "-n", "15", build + "/tools/qv-test-server", "--port", "0",
                                         "--serial", "SN" + std::to_string(i)};
        args.insert(args.end(), options.begin(), options.end());
        s.pid = spawn(args, {}, s.out);
        s.port = listeningPort(s.out);
    }
    const std::vector<std::string> env = serviceEnvironment(dir);
    const std::string program = build + "/Quorvane";
    const pid_t client = startProgram(program, dir, env, "[General]\nAutoFind=0\n");
    const long beforeKb = settledRssKb(client, std::chrono::seconds(20));
    std::ofstream("/proc/" + std::to_string(client) + "/clear_refs") << "5";  // the peak starts afresh
    const auto start = Clock::now();
    for (const Server& s : servers)
        if (!s.port.empty()) oneShotSeconds(program, env, "MANUAL HUB ADD,127.0.0.1:" + s.port, std::chrono::seconds(30));
    while (secondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long peakKb = statusKb(client, "VmHWM");
    const std::string log = readAll(dir + "/q.log");
    *closed = count(log, "shutting down connection");
    kill(client, SIGTERM);
    waitExit(client, std::chrono::seconds(30));
    for (const Server& s : servers) {
        kill(s.pid, SIGTERM);
        waitExit(s.pid, std::chrono::seconds(5));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return beforeKb < 0 || peakKb < 0 ? -1 : double(peakKb - beforeKb);
}

// Hostile server links against idle ones, per link (see the head of this file).
void runHostileLinks(const std::string& build, const std::string& name, const std::vector<std::string>& options) {
    constexpr int kSeconds = 30;
    std::printf("\n%s: peak memory growth per link over %d s (load average %s)\n", name.c_str(), kSeconds,
                loadAverage().c_str());
    std::printf("%6s %14s %14s %14s %8s %s\n", "links", "idle MiB/link", "hostile MiB/l", "difference", "closed",
                "target (<= 8 MiB a hostile link)");
    for (int links : {1, 10, 32}) {
        size_t idleClosed = 0, closed = 0;
        const double idle = peakGrowthKb(build, links, {}, kSeconds, &idleClosed) / 1024.0 / links;
        const double hostile = peakGrowthKb(build, links, options, kSeconds, &closed) / 1024.0 / links;
        std::printf("%6d %14.2f %14.2f %14.2f %8zu %s\n", links, idle, hostile, hostile - idle, closed,
                    hostile <= 8 ? "met" : "MISSED");
    }
}

// The twenty LZ4 frames of 50 MiB (see the head of this file); false when they were not all read.
bool runLz4Frames(const std::string& build);
void runLargeAnswers(const std::string& build, const std::string& programBuild, const char* label,
                     uint32_t requestBytes, bool compressedRequests = false, bool lz4Answers = false);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string build = buildDir();
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    const auto wanted = [&](const char* name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    bool ok = true;
    if (wanted("frames")) ok = runLz4Frames(build);
    if (wanted("fill")) runHostileLinks(build, "fill (a 50 MiB USB answer but its last byte)", {"--fill", "52428800"});
    if (wanted("noread"))
        runHostileLinks(build, "noread (reads nothing, pings without end)", {"--stop-reading-after", "3", "--ping-flood"});
    if (wanted("large")) {
        const char* baseline = getenv("QV_BENCH_BASELINE");
        for (const uint32_t requestBytes : {64u, 50000000u}) {
            runLargeAnswers(build, "", "this build", requestBytes);
            if (baseline) runLargeAnswers(build, baseline, "baseline", requestBytes);
        }
    }
    if (wanted("large") || wanted("large-compressed")) {
        const char* baseline = getenv("QV_BENCH_BASELINE");
        runLargeAnswers(build, "", "this build", 50000000u, true);
        if (baseline) runLargeAnswers(build, baseline, "baseline", 50000000u, true);
    }
    if (wanted("large") || wanted("large-lz4")) {
        const char* baseline = getenv("QV_BENCH_BASELINE");
        runLargeAnswers(build, "", "this build", 64u, false, true);
        if (baseline) runLargeAnswers(build, baseline, "baseline", 64u, false, true);
    }
    return ok ? 0 : 1;
}

namespace {
bool runLz4Frames(const std::string& build) {
    const std::string dir = benchDirectory();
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
            return false;
        }
    }
    const std::vector<std::string> env = serviceEnvironment(dir);
    const std::string program = build + "/Quorvane";
    // Twenty frames of 50 MiB decoded at once take this shared machine seconds per link: a longer ping time
    // limit keeps the links up meanwhile (what is measured is memory, not time).
    const pid_t client = startProgram(program, dir, env, "[General]\nAutoFind=0\n[Transport]\nPingTimeout=120\n");
    for (const Server& s : servers)
        if (oneShotSeconds(program, env, "MANUAL HUB ADD,127.0.0.1:" + s.port, std::chrono::seconds(30)) < 0)
            std::fprintf(stderr, "bench_link_memory: adding server %s was not answered\n", s.port.c_str());
    // Idle with twenty links: each server has seen its login and the enumeration.
    if (!waitForAll(servers, "LOGIN ", 1, std::chrono::seconds(120))) {
        std::fprintf(stderr, "bench_link_memory: not every server saw a login\n");
        return false;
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
    return allRead;
}
void runLargeAnswers(const std::string& build, const std::string& programBuild, const char* label,
                     uint32_t requestBytes, bool compressedRequests, bool lz4Answers) {
    GoodLink good;
    // The program sends its requests raw unless `compressedRequests` (then at its default limit, 384); the
    // server its answers raw unless `lz4Answers` (then at its default limit, 384: zeros, which LZ4 shrinks).
    std::vector<std::string> serverOptions = {"--answer-bytes", "50000000"};
    if (!lz4Answers) serverOptions.insert(serverOptions.begin(), {"--compression-limit", "4294967295"});
    if (!good.start(build, compressedRequests ? "" : "[Transport]\nCompressionLimit=2147483647\n", serverOptions,
                    programBuild, false)) {
        std::printf("large answers to %u-byte requests (%s): the program did not start\n", requestBytes, label);
        return;
    }
    const long idleKb = settledRssKb(good.program(), std::chrono::seconds(20));
    const std::string bulk = good.bulk(12, requestBytes, 1);
    const long afterKb = statusKb(good.program(), "VmRSS");
    const long peakKb = statusKb(good.program(), "VmHWM");
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const long laterKb = statusKb(good.program(), "VmRSS");
    std::printf("large%s answers to %u-byte%s requests (%s): %s\n", lz4Answers ? " LZ4" : "", requestBytes,
                compressedRequests ? " compressed" : "", label, bulk.c_str());
    std::printf("  resident MiB: idle %.1f, peak %.1f, after the last answer %.1f, 30 s later %.1f (%+.1f over idle)\n",
                idleKb / 1024.0, peakKb / 1024.0, afterKb / 1024.0, laterKb / 1024.0, (laterKb - idleKb) / 1024.0);
}

}  // namespace
