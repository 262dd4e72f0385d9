// A hostile server floods the service-mode program, in three ways (the test server's flood modes), each
// against a program of its own:
//   records         200,000 device records of distinct addresses (--flood-records; the link pauses once the
//                   records beyond the device cap have spent its drop budget)
//   small-frames    300,000 frames of a bare 33-byte header: a type no client handles, records, client
//                   messages and notices without their data, server-ping answers nobody asked for
//                   (--flood-small-frames; the link pauses once they have spent its drop budget)
//   client-messages client messages as fast as the program takes them for 60 s (--flood-client-messages)
// Measured in one run per flood: how long "Quorvane -t VERSION" takes to answer while the flood arrives (and
// just after it), against the same command to the same program before the flood (the ceiling of this run),
// and how many of them failed; the log lines the flood added; the program's resident memory before the
// flood, at its peak (VmHWM) and at the end; and how long SIGTERM takes to end it afterwards. Prints each
// figure and the flood/idle ratios.
//
// And the USB data path under hostile servers that log in, with 1 and with 30 of them at once, each against
// the good link of GoodLink.h (one-at-a-time 512-byte requests through the stand-in driver to a test server,
// one device in use) with no hostile server just before and after (the ceiling of this run):
//   usb-lz4         frames whose LZ4 body expands to 4 MiB, the most compressible kind (--flood-lz4), of a type
//                   no client handles; usb-lz4-answers: the same as USB answers, which the client decodes whole
//   usb-records     device records without end (--flood-records)
//   usb-announce    a 50 MiB frame announced, its body trickled 1 KiB every 100 ms (--announce)
//   usb-fill        a 50 MiB frame of a USB answer sent as fast as the program takes it, all but its last
//                   byte (--fill), with 1, 10 and 32 such servers
//   usb-fill-used   the same frame for the server's own device once the program uses it (--fill-after-bind):
//                   such answers may be large, so the link may hold its share of the frame memory
//   usb-used        the control of usb-fill-used: the same servers whose device the program uses, sending
//                   nothing hostile (what adding and using 1, 10 or 32 devices costs the good link)
//   usb-pool        an administration answer nobody asked for, 2 MiB but its last 4 KiB, then a byte every 2 s
//                   (--fill 2097152 --fill-type 55 --fill-held 4096 --fill-trickle-ms 2000), 1, 12 and 64
//                   such servers; usb-pool-used: the same trickle of a 50 MiB USB answer for the server's own
//                   device in use, whose link holds pool memory without coming on
//   usb-noread      a server that reads nothing once logged in and sends its own pings without end
//                   (--stop-reading-after 3 --ping-flood)
//   usb-record-updates  records of the same 16 devices without end, each with a new nickname
//                   (--flood-record-updates); usb-record-flips: each record also switches its device between
//                   free and in use by another client (--flood-record-flips), so that none replaces another
//                   waiting for the main thread
//   usb-unknown     no hostile server: the good server itself sends 1,000 small messages a second of a type no
//                   client handles besides its answers, as a newer server may (--unknown-per-second, switched
//                   on and off by SIGWINCH); its target is 0.9 of the calm rate
//   usb-never       one LZ4 frame whose 50 MiB body never gives a message header (--never-decoding: 0xF0 then
//                   0xFF bytes, a literal length without end), sent as fast as the program takes it, with 1 and
//                   10 such servers; usb-fill is its control (the same bytes as a raw frame, left unread)
// And a good link of large answers (--answer-bytes: each 512-byte request answered with 8 or 40 MiB, raw, so
// that each answer needs the shared frame memory) under servers whose device the program uses and that
// trickle a large answer of their own at about 105 KB/s (1 MiB at once, then 64 KiB every 600 ms: just over
// what a holder once had to take in a ping time-out), against the same servers using their device without it,
// each run five times as long as the others, measured from the holders' first MiB on:
//   usb-slow-40     one such server with a 50 MiB answer beside good answers of 40 MiB
//   usb-slow-8      five with 16 MiB answers beside good answers of 8 MiB
// With QV_BENCH_BASELINE=OTHER_BUILD_DIR every USB row is measured again with that build's program (this
// build's peers), in the same run.
// Measured: the good link's request rate and its ratio to the calm runs, its longest wait, the requests that
// waited over 200 ms, the requests lost, whether it was closed, the program's peak memory growth per hostile
// server, and the owner's "-t VERSION" (median and longest) meanwhile against the calm runs'.
// Also, with the flood still on, "-t VERSION" asked 15 times, beside 15 asks just before the flood began.
// The hostile servers run at a low priority (nice 15): they stand for other machines, and on a busy shared
// machine their own work would otherwise be most of what slows the good link. QV_BENCH_MS sets each timed
// run (default 6000).
//
// Arguments: the names of the floods to run (all when none is given).
// Needs the program, the test server and the stand-in driver of the same build. Loopback only.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "GoodLink.h"

namespace {
using namespace bench;

// Seconds "Quorvane -t VERSION" takes to answer; negative (the seconds it took) when it was not answered.
double askVersion(const std::string& program, const std::vector<std::string>& env) {
    const auto start = Clock::now();
    const double seconds = oneShotSeconds(program, env, "VERSION");
    return seconds < 0 ? -secondsSince(start) : seconds;
}

// The answer times of a series of "-t VERSION" (a failed one counts with the time it took).
struct Answers {
    std::vector<double> seconds;
    size_t failed = 0;
    void add(double answer) {
        failed += answer < 0;
        seconds.push_back(std::abs(answer));
    }
    double max() const { return *std::max_element(seconds.begin(), seconds.end()); }
    size_t over(double limit) const { return size_t(std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s > limit; })); }
    void print(const char* label) const {
        std::printf("%-28s %10.0f %10.0f %8zu %8zu %10zu\n", label, median(seconds) * 1e3, max() * 1e3, seconds.size(),
                    failed, over(0.2));
    }
};

// The lines of the file `path`, and of them those that do not hold `besides`.
size_t lineCount(const std::string& path, const std::string& besides = "") {
    std::istringstream text(readAll(path));
    size_t count = 0;
    for (std::string line; std::getline(text, line);) count += besides.empty() || line.find(besides) == std::string::npos;
    return count;
}

struct Flood {
    std::string name;
    std::vector<std::string> serverOptions;  // the flood's options of the test server
    std::string what;                        // what the server sends, for the report
    // True once the flood is over: given the server's output and the program's log.
    std::function<bool(const std::string& serverOut, const std::string& log)> over;
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

size_t countOf(const std::string& text, const char* part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool connected(const std::string& serverOut) { return contains(readAll(serverOut), "CONNECTED"); }

std::vector<Flood> floods() {
    return {
        {"records",
         {"--flood-records", "200000"},
         "200,000 device records",
         [](const std::string& out, const std::string& log) {
             return (contains(out, "FLOODED") || contains(log, "its link is read more slowly")) &&
                    contains(log, "shares more than");
         }},
        {"small-frames",
         {"--flood-small-frames", "300000"},
         "300,000 small frames (most of them thrown away: the link pauses, and the server may not get them all out)",
         [](const std::string& out, const std::string& log) {
             return contains(out, "FLOODED") || contains(log, "its link is read more slowly");
         }},
        {"client-messages",
         {"--flood-client-messages", "60", "--flood-text-varies"},
         "client messages for 60 s, a new text each",
         [](const std::string& out, const std::string&) { return contains(out, "FLOODED"); }},
    };
}

// The log lines of the commands this benchmark sends ("IPC request: VERSION (repeated N times)").
const char* const commandLine = "IPC request";

// One flood against a program of its own. False when a peer did not start.
bool run(const Flood& flood, const std::string& build) {
    const std::string dir = benchDirectory();
    const std::string serverOut = dir + "/server.out", log = dir + "/q.log";
    // The flood starts when the program logs in; the program is started first and asked while idle.
    std::vector<std::string> serverArgs = {build + "/tools/qv-test-server", "--port", "0", "--serial", "SN1",
                                           "--device", "1234:5678:7:Maker:Stick"};
    serverArgs.insert(serverArgs.end(), flood.serverOptions.begin(), flood.serverOptions.end());
    const pid_t server = spawn(serverArgs, {}, serverOut);
    const std::string port = listeningPort(serverOut);
    if (server < 0 || port.empty()) {
        std::fprintf(stderr, "bench_hostile_server: the test server did not start\n");
        return false;
    }
    const std::vector<std::string> env = serviceEnvironment(dir);
    const std::string program = build + "/Quorvane";
    // Idle first: the same program with auto-find off and no server entry yet.
    std::ofstream(dir + "/qvui.ini") << "[General]\nAutoFind=0\n";
    const pid_t client = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", log}, env);
    Answers idle, during, after;
    for (int i = 0; i < 100 && askVersion(program, env) < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 15; ++i) idle.add(askVersion(program, env));
    const long beforeKb = statusKb(client, "VmRSS");
    const size_t linesBefore = lineCount(log), otherLinesBefore = lineCount(log, commandLine);
    // Now the hostile server: added to the manual list by command (again if the program did not connect).
    const auto floodStart = Clock::now();
    for (int attempt = 0; attempt < 3 && !connected(serverOut); ++attempt) {
        const bool answered = oneShotSeconds(program, env, "MANUAL HUB ADD,127.0.0.1:" + port, std::chrono::seconds(30)) >= 0;
        for (int i = 0; i < 100 && !connected(serverOut); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!connected(serverOut))
            std::fprintf(stderr, "bench_hostile_server: no connection after MANUAL HUB ADD (%s)\n",
                         answered ? "answered" : "not answered");
    }
    bool over = false;
    while (!over && Clock::now() - floodStart < std::chrono::seconds(180)) {
        during.add(askVersion(program, env));
        over = flood.over(readAll(serverOut), readAll(log));
    }
    const double floodSeconds = secondsSince(floodStart);
    for (int i = 0; i < 10; ++i) after.add(askVersion(program, env));
    const size_t linesAdded = lineCount(log) - linesBefore, otherLinesAdded = lineCount(log, commandLine) - otherLinesBefore;
    const long peakKb = statusKb(client, "VmHWM"), endKb = statusKb(client, "VmRSS");
    const auto stopping = Clock::now();
    kill(client, SIGTERM);
    const bool ended = waitExit(client, std::chrono::seconds(30));
    const double stopSeconds = secondsSince(stopping);
    kill(server, SIGTERM);
    waitExit(server, std::chrono::seconds(5));

    std::printf("\n%s flood: %s, %.1f s until the server had sent them all or its link paused%s\n", flood.name.c_str(),
                flood.what.c_str(), floodSeconds, over ? "" : " (it did not end: figures not valid)");
    std::printf("%-28s %10s %10s %8s %8s %10s\n", "-t VERSION answer", "median ms", "max ms", "asked", "failed",
                "> 200 ms");
    idle.print("idle (ceiling)");
    during.print("under the flood");
    after.print("just after it");
    std::printf("flood/idle ratio: median %.2f, max %.2f\n", median(during.seconds) / median(idle.seconds),
                during.max() / idle.max());
    std::printf("log lines added: %zu (%.1f a second), %zu without the lines of the commands asked (%.1f a second)\n",
                linesAdded, linesAdded / floodSeconds, otherLinesAdded, otherLinesAdded / floodSeconds);
    std::printf("resident memory: before %.1f MB, peak %.1f MB, at the end %.1f MB (end/before %.2f)\n",
                beforeKb / 1024.0, peakKb / 1024.0, endKb / 1024.0, double(endKb) / double(beforeKb));
    std::printf("SIGTERM to exit: %.2f s%s\n", stopSeconds, ended ? "" : " (did not end)");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return true;
}

// A hostile server's options per USB flood, and the numbers of such servers at once.
struct UsbFlood {
    std::string name;
    std::vector<std::string> serverOptions;
    std::string what;
    std::vector<int> peers{1, 30};  // the rows: hostile servers at once (0: the good server's own flood)
    double leastRatio = 0.7;
};

std::vector<UsbFlood> usbFloods() {
    return {
        {"usb-lz4", {"--flood-lz4", "3600"}, "4 MiB LZ4 frames of the most compressible kind, a type nobody handles"},
        {"usb-lz4-answers", {"--flood-lz4", "3600", "--flood-lz4-type", "19"},
         "the same frames as USB answers (type 19): each decoded whole"},
        {"usb-records", {"--flood-records", "100000000"}, "device records without end"},
        {"usb-announce", {"--announce", "52428800", "--trickle-ms", "100"}, "50 MiB announced, 1 KiB every 100 ms"},
        {"usb-fill", {"--fill", "52428800"}, "a 50 MiB USB answer sent at once, all but its last byte", {1, 10, 32}},
        {"usb-fill-used",
         {"--device-ext", "address=1,vid=1,pid=3,product=Hostile", "--fill", "52428800", "--fill-after-bind"},
         "the same for its own device, once the program uses it", {1, 10, 32}},
        {"usb-used", {"--device-ext", "address=1,vid=1,pid=3,product=Hostile"},
         "servers whose device the program uses, sending nothing hostile (usb-fill-used's control)", {1, 10, 32}},
        {"usb-pool",
         {"--fill", "2097152", "--fill-type", "55", "--fill-held", "4096", "--fill-trickle-ms", "2000"},
         "an administration answer nobody asked for, 2 MiB but its last 4 KiB, then a byte every 2 s",
         {1, 12, 64}},
        {"usb-pool-used",
         {"--device-ext", "address=1,vid=1,pid=3,product=Hostile", "--fill", "52428800", "--fill-after-bind",
          "--fill-held", "4096", "--fill-trickle-ms", "2000"},
         "a 50 MiB USB answer for its own device in use but its last 4 KiB, then a byte every 2 s",
         {1, 12, 64}},
        {"usb-noread", {"--stop-reading-after", "3", "--ping-flood"},
         "reads nothing once logged in, sends its own pings without end"},
        {"usb-record-updates", {"--flood-record-updates", "3600"}, "records of the same 16 devices, each one new"},
        {"usb-record-flips", {"--flood-record-updates", "3600", "--flood-record-flips"},
         "the same, each switching its device between free and used"},
        {"usb-unknown", {}, "the good server's own 1,000 small messages a second of a type nobody handles", {0}, 0.9},
        {"usb-never", {"--never-decoding", "52428800"}, "an LZ4 frame of 50 MiB that never gives a header", {1, 10}},
    };
}

// The rows of large good answers beside slow holders: the good server's answer size and the holders.
struct SlowHolders {
    std::string name;
    uint32_t answerBytes;  // each good answer
    uint32_t heldBytes;    // each holder's answer
    int holders;
};

std::vector<SlowHolders> slowHolderRows() {
    return {{"usb-slow-40", 40u << 20, 50u << 20, 1}, {"usb-slow-8", 8u << 20, 16u << 20, 5}};
}

// A holder's options: its device in use, its answer sent 1 MiB at once and then trickled (with `trickle`), or
// nothing hostile (the control).
std::vector<std::string> slowHolderOptions(const SlowHolders& row, bool trickle) {
    std::vector<std::string> options = {"--device-ext", "address=1,vid=1,pid=3,product=Slow"};
    if (!trickle) return options;
    const std::vector<std::string> fill = {"--fill", std::to_string(row.heldBytes), "--fill-after-bind", "--fill-held",
                                           std::to_string(row.heldBytes - (1u << 20)), "--fill-trickle-ms", "600",
                                           "--fill-trickle-bytes", "65536"};
    options.insert(options.end(), fill.begin(), fill.end());
    return options;
}

// The good server's messages of a type nobody handles a second, switched on for the usb-unknown row.
constexpr const char* unknownPerSecond = "1000";

// Switches the good server's messages of a type nobody handles on or off and waits until it says so.
void switchUnknown(GoodLink& good, const char* said) {
    const size_t before = countOf(good.serverOutput(), said);
    good.signalServer(SIGWINCH);
    for (int i = 0; i < 100 && countOf(good.serverOutput(), said) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// 15 asks of "-t VERSION" to the good link's program.
Answers askVersions(GoodLink& good) {
    Answers answers;
    for (int i = 0; i < 15; ++i) {
        const auto start = Clock::now();
        const double seconds = good.commandSeconds("VERSION");
        answers.add(seconds < 0 ? -secondsSince(start) : seconds);
    }
    return answers;
}

void printVersions(const Answers& calm, const Answers& flood) {
    std::printf("%18s -t VERSION ms: calm median %.0f max %.0f, under the flood median %.0f max %.0f (%zu failed): %s\n",
                "", median(calm.seconds) * 1e3, calm.max() * 1e3, median(flood.seconds) * 1e3, flood.max() * 1e3,
                flood.failed, flood.max() < 0.2 && flood.failed == 0 ? "met (under 200 ms)" : "MISSED (under 200 ms)");
}

// Starts `peers` hostile test servers with `options`, has the program connect to each and waits until each
// has begun its flood (it has asked for the device list, or printed `ready` when given); returns what ends
// them.
std::function<void()> startHostileServers(GoodLink& good, const std::string& build, const std::vector<std::string>& options,
                                          int peers, const std::string& ready = "RX type=9 ") {
    struct Hostile {
        pid_t pid;
        std::string out, port;
    };
    auto hostile = std::make_shared<std::vector<Hostile>>();
    for (int i = 0; i < peers; ++i) {
        Hostile h;
        h.out = good.dir() + "/hostile" + std::to_string(i) + ".out";
        // At a low priority: hostile servers are other machines, whose work is not this machine's load.
        std::vector<std::string> args = {"/usr/bin/nice", "-n", "15", build + "/tools/qv-test-server", "--port", "0",
                                         "--serial", "HOSTILE-" + std::to_string(i), "--quiet-usb"};
        args.insert(args.end(), options.begin(), options.end());
        h.pid = spawn(args, {}, h.out);
        h.port = listeningPort(h.out);
        hostile->push_back(h);
    }
    for (const Hostile& h : *hostile)
        if (!h.port.empty()) good.command("MANUAL HUB ADD,127.0.0.1:" + h.port);
    // The flood begins once the program has asked for the device list (or as `ready` says).
    for (const Hostile& h : *hostile)
        for (int i = 0; i < 300 && readAll(h.out).find(ready) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return [&good, hostile] {
        for (const Hostile& h : *hostile)
            if (!h.port.empty()) good.command("MANUAL HUB REMOVE,127.0.0.1:" + h.port);
        for (const Hostile& h : *hostile) {
            kill(h.pid, SIGTERM);
            waitExit(h.pid, std::chrono::seconds(5));
        }
    };
}

int benchMs() { return getenv("QV_BENCH_MS") ? std::max(1000, atoi(getenv("QV_BENCH_MS"))) : 6000; }

// The rows of large good answers beside slow holders (see the head of this file), with `programBuild`'s
// program ("": this build's); false when the good link could not be set up.
bool runSlowHolders(const std::string& build, const std::string& programBuild, const std::vector<std::string>& chosen) {
    const int ms = 5 * benchMs();  // a large answer takes seconds: a run holds several
    for (const SlowHolders& row : slowHolderRows()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), row.name) == chosen.end()) continue;
        GoodLink good;
        if (!good.start(build, "", {"--compression-limit", "4294967295", "--answer-bytes", std::to_string(row.answerBytes)},
                        programBuild))
            return false;
        std::printf("\n%s (%s): good answers of %u MiB, one request at a time, beside %d server(s) whose device is used "
                    "and whose %u MiB answer trickles at about 105 KB/s, %d ms a run\n",
                    row.name.c_str(), programBuild.empty() ? "this build" : "baseline", row.answerBytes >> 20,
                    row.holders, row.heldBytes >> 20, ms);
        FloodRow::printHeader();
        for (bool trickle : {false, true}) {
            // Measured from the holders' answers on (their first MiB out), or their device's use (the control).
            FloodRow result = measureUnderFlood(good, trickle ? row.name : row.name + "-ctl", row.holders, ms, [&](int n) {
                return startHostileServers(good, build, slowHolderOptions(row, trickle), n,
                                           trickle ? "FILLED bytes=" : "BOUND address=1");
            });
            result.print();
        }
    }
    return true;
}

bool runUsbFloods(const std::string& build, const std::string& programBuild, const std::vector<std::string>& chosen) {
    std::vector<UsbFlood> floods;
    for (const UsbFlood& flood : usbFloods())
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), flood.name) != chosen.end()) floods.push_back(flood);
    if (floods.empty()) return true;
    const int ms = benchMs();
    GoodLink good;
    if (!good.start(build, "", {"--unknown-per-second", unknownPerSecond}, programBuild)) return false;
    std::printf("\nUSB data path under hostile servers that log in (%s): %d-byte requests one at a time, %d ms a run\n",
                programBuild.empty() ? "this build" : "baseline", GoodLink::requestBytes, ms);
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    for (const UsbFlood& flood : floods) std::printf("  %-14s %s\n", flood.name.c_str(), flood.what.c_str());
    FloodRow::printHeader();
    for (const UsbFlood& flood : floods) {
        for (int peers : flood.peers) {
            Answers calm, underFlood;
            FloodRow row = measureUnderFlood(good, flood.name, peers, ms, [&](int n) -> std::function<void()> {
                calm = askVersions(good);
                if (n == 0) {
                    switchUnknown(good, "UNKNOWN_ON");
                    return [&] {
                        underFlood = askVersions(good);
                        switchUnknown(good, "UNKNOWN_OFF");
                    };
                }
                const std::function<void()> end = startHostileServers(good, build, flood.serverOptions, n);
                return [&, end] {
                    underFlood = askVersions(good);
                    end();
                };
            });
            row.leastRatio = flood.leastRatio;
            row.print();
            printVersions(calm, underFlood);
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string build = buildDir();
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    bool ok = true;
    for (const Flood& flood : floods()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), flood.name) == chosen.end()) continue;
        ok = run(flood, build) && ok;
    }
    const char* baseline = getenv("QV_BENCH_BASELINE");
    ok = runUsbFloods(build, "", chosen) && ok;
    ok = runSlowHolders(build, "", chosen) && ok;
    if (baseline) {
        ok = runUsbFloods(build, baseline, chosen) && ok;
        ok = runSlowHolders(build, baseline, chosen) && ok;
    }
    return ok ? 0 : 1;
}
