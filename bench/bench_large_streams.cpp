// Large answers beside a used device: 1, 2 and 4 test servers, each with one device the program uses whose
// transfers are answered with 50 MB each (--answer-bytes; the stand-in driver's "stream": 2 requests under
// way at all times, as a device reading a disk keeps its transfers going), beside the good device of
// GoodLink.h on a server of its own: 512-byte requests one at a time, and 8 at a time. The streams' answers
// go raw (uncompressed: 50 MB on the wire each) or LZ4-compressed (a small frame the link's handler thread
// decodes to 50 MB); both end as 50 MB messages on the one driver channel.
//
// Per row: the good device's request rate under the streams against the calm runs just before and after
// (the ceiling of this run), its longest wait, the requests that waited over 200 ms, and the streams' own
// answers a second meanwhile (so that a good figure is not bought by starving them). Targets: ratio >= 0.7,
// no wait over 200 ms.
//
// QV_BENCH_BASELINE=OTHER_BUILD_DIR runs every row also with that build's program (with this build's peers),
// the two alternating row by row, and prints the paired new/base ratios. QV_BENCH_MS sets each timed run
// (default 5000). Arguments: "raw", "lz4" (the stream kinds; both when none is given), "1" or "8" (the good
// device's requests in flight; both when none is given). Needs the program, the test server and the
// stand-in driver of the same build. Loopback only.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "GoodLink.h"

namespace {
using namespace bench;

constexpr const char* answerBytes = "50000000";  // 50 MB: within the largest frame (50 MiB with its header)
constexpr int streamInflight = 2;
constexpr long warmUpAnswers = 4;  // each stream's answers before the measure

struct StreamKind {
    std::string name;
    std::vector<std::string> serverOptions;
};

// One streaming server and its device's local address at the driver.
struct Streamer {
    pid_t pid = -1;
    std::string out, port;
    long local = 0;
};

// The good device's figures under `servers` streaming servers, paired with calm runs before and after.
struct Row {
    GoodLink::Sample before, during, after;
    double streamAnswersPerSecond = 0;
    bool started = false;
    double ratio() const {
        const double calm = (before.rps + after.rps) / 2;
        return calm > 0 ? during.rps / calm : 0;
    }
};

// Starts `count` streaming servers, has the program use their devices and the driver stream from each.
std::vector<Streamer> startStreams(GoodLink& good, const std::string& build, const StreamKind& kind, int count) {
    std::vector<Streamer> streamers;
    for (int i = 0; i < count; ++i) {
        Streamer s;
        s.out = good.dir() + "/stream" + std::to_string(i) + ".out";
        std::vector<std::string> args = {build + "/tools/qv-test-server", "--port", "0", "--serial",
                                         "STREAM-" + std::to_string(i), "--quiet-usb", "--device-ext",
                                         "address=1,vid=1,pid=3,product=Disk", "--answer-bytes", answerBytes};
        args.insert(args.end(), kind.serverOptions.begin(), kind.serverOptions.end());
        s.pid = spawn(args, {}, s.out);
        s.port = listeningPort(s.out);
        if (s.port.empty()) break;
        good.command("MANUAL HUB ADD,127.0.0.1:" + s.port);
        // The program uses every device it finds: this one is the driver's next attached device.
        if (good.driver("wait-attached " + std::to_string(i + 2) + " 30000", "WAIT-") != "WAIT-OK") break;
        s.local = long(GoodLink::field(good.driver("count last", "COUNT"), "local"));
        good.driver("stream " + std::to_string(s.local) + " 512 " + std::to_string(streamInflight));
        streamers.push_back(s);
    }
    return streamers;
}

long answersOf(GoodLink& good, const Streamer& s) {
    return long(GoodLink::field(good.driver("count " + std::to_string(s.local), "COUNT"), "answers"));
}

Row measureRow(const std::string& build, const std::string& programBuild, const StreamKind& kind, int servers,
               int inflight, int ms) {
    Row row;
    GoodLink good;
    if (!good.start(build, "", {}, programBuild)) return row;
    row.before = good.measure(ms, inflight);
    std::vector<Streamer> streamers = startStreams(good, build, kind, servers);
    if (int(streamers.size()) == servers) {
        // Each stream's first answers fill memory the program, the driver and the servers then keep (each new
        // page costs far more than its copy): the measure begins once every stream has moved a few.
        std::vector<long> first(streamers.size(), 0);
        const auto warming = Clock::now();
        for (size_t i = 0; i < streamers.size(); ++i)
            while ((first[i] = answersOf(good, streamers[i])) < warmUpAnswers &&
                   Clock::now() - warming < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        row.started = std::all_of(first.begin(), first.end(), [](long n) { return n >= warmUpAnswers; });
        const auto start = Clock::now();
        row.during = good.measure(ms, inflight);
        const double seconds = secondsSince(start);
        long answers = 0;
        for (size_t i = 0; i < streamers.size(); ++i) answers += answersOf(good, streamers[i]) - first[i];
        row.streamAnswersPerSecond = answers / seconds;
    }
    for (const Streamer& s : streamers) good.driver("stream-stop " + std::to_string(s.local), "STREAM-STOPPED");
    for (const Streamer& s : streamers) {
        kill(s.pid, SIGTERM);
        waitExit(s.pid, std::chrono::seconds(5));
    }
    row.after = good.measure(ms, inflight);
    return row;
}

void printRow(const char* label, const std::string& kind, int servers, int inflight, const Row& r) {
    const bool met = r.started && r.ratio() >= 0.7 && r.during.maxMs <= 200 && r.during.complete && r.during.lost == 0;
    std::printf("%-5s %-4s %7d %8d %9.0f %8.1f %9.0f %6.2f %8.2f %8.1f %6ld %5ld %10.1f  %s\n", label, kind.c_str(),
                servers, inflight, (r.before.rps + r.after.rps) / 2, std::max(r.before.maxMs, r.after.maxMs),
                r.during.rps, r.ratio(), r.during.p50Ms, r.during.maxMs, r.during.slow, r.during.lost,
                r.streamAnswersPerSecond * 50e6 / 1e6,
                !r.started ? "NOT STARTED" : !r.during.complete ? "INCOMPLETE" : met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string build = buildDir();
    const char* baselineDir = getenv("QV_BENCH_BASELINE");
    const std::string baseline = baselineDir ? baselineDir : "";
    const int ms = getenv("QV_BENCH_MS") ? std::max(1000, atoi(getenv("QV_BENCH_MS"))) : 5000;
    std::vector<std::string> chosen(argv + 1, argv + argc);
    const auto wanted = [&](const std::string& name, const std::vector<std::string>& group) {
        const bool anyOfGroup = std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) {
            return std::find(group.begin(), group.end(), c) != group.end();
        });
        return !anyOfGroup || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    std::vector<StreamKind> kinds;
    if (wanted("raw", {"raw", "lz4"})) kinds.push_back({"raw", {"--compression-limit", "4294967295"}});
    if (wanted("lz4", {"raw", "lz4"})) kinds.push_back({"lz4", {}});
    std::vector<int> inflights;
    for (int n : {1, 8})
        if (wanted(std::to_string(n), {"1", "8"})) inflights.push_back(n);

    std::printf("A used device's 512-byte requests beside 1, 2 and 4 servers streaming 50 MB answers to a used "
                "device of theirs (%d under way each), %d ms a run\n",
                streamInflight, ms);
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    std::printf("%-5s %-4s %7s %8s %9s %8s %9s %6s %8s %8s %6s %5s %10s  %s\n", "build", "kind", "servers", "inflight",
                "calm rps", "calm max", "rps", "ratio", "p50 ms", "max ms", ">200", "lost", "stream MB/s",
                "target (ratio >= 0.7, max <= 200 ms)");
    for (const StreamKind& kind : kinds) {
        for (int inflight : inflights) {
            for (int servers : {1, 2, 4}) {
                const Row now = measureRow(build, "", kind, servers, inflight, ms);
                printRow("new", kind.name, servers, inflight, now);
                if (baseline.empty()) continue;
                const Row base = measureRow(build, baseline, kind, servers, inflight, ms);
                printRow("base", kind.name, servers, inflight, base);
                std::printf("%-10s new/base: rate under the streams %.2f, ratio to calm %.2f, longest wait %.2f\n", "",
                            base.during.rps > 0 ? now.during.rps / base.during.rps : 0,
                            base.ratio() > 0 ? now.ratio() / base.ratio() : 0,
                            base.during.maxMs > 0 ? now.during.maxMs / base.during.maxMs : 0);
            }
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
