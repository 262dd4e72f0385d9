// The reverse listeners under a flood of connections (the test peer qv-test-flood), against the same
// program with no flood in the same run (the ceiling):
//   idle-6000      6,000 idle connections held from 20 addresses (each one the listener closes is opened again)
//   churn          connect-and-close loops from 20 addresses
//   tls-half-open  100 connections held half-open to the TLS listener, from 1 and from 10 addresses
//   idle-128       128 idle connections from 4 addresses (32 each: every place of the plain listener), a real
//                  server from a fifth address; and the same with one of the 4 the server's own address
//   squatters IPv6 128 reverse peers that log in (test servers with --reverse-from, as anyone on the network
//                  can on the plain listener) and stay, from 128 IPv6 addresses of one /64 (one source: it gets
//                  32 places), and, as the control, from 128 addresses of 128 prefixes (128 sources: every place
//                  is held, as by 128 IPv4 hosts); a real server then logs in from 127.0.0.1. The program runs
//                  dual-stack (-p) throughout.
// Measured: the program's threads, descriptors and resident memory (largest of samples every 100 ms over the
// phase), and a server's time from its start to its login over the listener (median of 3; 15,000 ms when it
// did not get in), each printed with
// its flood/ceiling ratio, and the machine's load.
//
// Then the USB data path under reverse peers that never log in (the flood peer's --send, with 1 and with 30
// connections held, each one closed by the program opened again at once), against the good link of
// GoodLink.h with no such peer just before and after: its request rate and ratio, longest wait, requests
// over 200 ms, whether it was closed, the program's peak memory growth per peer, and the log lines a second.
//   reverse-lz4       each connection sends a frame whose LZ4 body expands to 4 MiB
//   reverse-announce  each connection announces a 50 MiB frame and trickles its body
// and under reverse peers that answer the login (anyone on the network can, on the plain listener), with 1,
// 10 and 32 connections held:
//   reverse-fill      each connection answers the login, then sends a 50 MiB USB answer as fast as the
//                     program takes it, all but its last byte
// and with 24 and 64 connections held from 3 addresses:
//   reverse-never     each connection answers the login, then sends an LZ4 frame of 10 MiB whose body never
//                     gives a message header (0xF0 then 0xFF bytes), as fast as the program takes it
// With QV_BENCH_BASELINE=OTHER_BUILD_DIR the USB part is measured again with that build's program (this
// build's peers), in the same run.
// (The listener soon refuses the peers' address for a while: most reopenings are then refused accepts.)
// The peers run at a low priority (nice 15), as other machines. QV_BENCH_MS sets each timed run (default 6000).
//
// Argument "usb": the USB data path part alone.
// Runs inside a private network namespace of its own (the flood's 127.0.0.x source addresses, and the IPv6
// ones of the documentation prefix 2001:db8::/32 added to its loopback, exist only there): needs root. Needs the program, the test server, the stand-in driver, the flood peer and openssl.
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "GoodLink.h"

namespace {
using namespace bench;

// The IPv6 source addresses `count` of the flood: 2001:db8:51:7::1, ::2, ... (one /64), or with
// `prefixes` 2001:db8:51:1::1, 2001:db8:51:2::1, ... (a /64 each).
std::vector<std::string> ipv6Sources(int count, bool prefixes) {
    std::vector<std::string> list;
    char text[64];
    for (int i = 1; i <= count; ++i) {
        if (prefixes) std::snprintf(text, sizeof text, "2001:db8:51:%x::1", 0x100 + i);
        else std::snprintf(text, sizeof text, "2001:db8:51:7::%x", i);
        list.push_back(text);
    }
    return list;
}

// Puts `addresses` on the private namespace's loopback (with the system's ip tool).
bool addIpv6Addresses(const std::string& dir, const std::vector<std::string>& addresses) {
    const std::string batch = dir + "/ipv6.batch";
    {
        std::ofstream out(batch);
        for (const std::string& address : addresses) out << "address add " << address << "/128 dev lo nodad\n";
    }
    int status = 0;
    const pid_t ip = spawn({"/usr/sbin/ip", "-6", "-batch", batch}, {});
    return ip > 0 && waitExit(ip, std::chrono::seconds(30), &status) && status == 0;
}

size_t descriptors(pid_t pid) {
    size_t count = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count > 2 ? count - 2 : 0;
}

struct Usage {
    long threads = 0, fds = 0, rssKb = 0;
    void sample(pid_t pid) {
        threads = std::max(threads, statusKb(pid, "Threads"));
        fds = std::max(fds, long(descriptors(pid)));
        rssKb = std::max(rssKb, statusKb(pid, "VmRSS"));
    }
};

// Samples `pid` every 100 ms for `seconds`.
Usage sampleFor(pid_t pid, double seconds) {
    Usage usage;
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        usage.sample(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return usage;
}

bool waitForText(const std::string& path, const std::string& text, double seconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        if (readAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Rig {
    std::string build, dir, program, cert;
    int plainPort = 17573, tlsPort = 17572;
    pid_t client = -1;
    std::vector<std::string> env;

    bool start() {
        dir = benchDirectory("qvflood");
        program = build + "/Quorvane";
        cert = dir + "/server.pem";
        const pid_t openssl = spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=Flood Bench Hub",
                                     "-keyout", cert, "-out", cert},
                                    {});
        int status = 0;
        if (openssl < 0 || !waitExit(openssl, std::chrono::seconds(30), &status) || status != 0) return false;
        std::ofstream(dir + "/qvui.ini") << "[General]\nAutoFind=0\nReverseLookup=1\nReverseLookupPort=" << plainPort
                                         << "\nSSLReverseLookup=1\nSSLReverseLookupPort=" << tlsPort
                                         << "\nSSLCAFile=" << cert << "\n";
        env = serviceEnvironment(dir);
        client = spawn({program, "-n", "-e", "-p", "-c", dir + "/qvui.ini", "-l", dir + "/q.log"}, env);
        return client > 0 && waitForText(dir + "/q.log", "SSLReverseLookupService listening", 30);
    }
    void stop() {
        kill(client, SIGTERM);
        waitExit(client, std::chrono::seconds(30));
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Seconds from a server's start to its login over the listener (-1: none within 15 s).
    double serverLogin(bool tls, int serial) {
        const std::string out = dir + "/server" + std::to_string(serial) + ".out";
        std::vector<std::string> args = {build + "/tools/qv-test-server", "--port", "0", "--serial",
                                         "SNB" + std::to_string(serial), "--reverse",
                                         "127.0.0.1:" + std::to_string(tls ? tlsPort : plainPort)};
        if (tls) args.insert(args.end(), {"--tls-cert", cert});
        const auto start = Clock::now();
        const pid_t server = spawn(args, {}, out);
        const bool in = waitForText(out, "LOGIN", 15);
        const double seconds = in ? secondsSince(start) : -1;
        kill(server, SIGTERM);
        waitExit(server, std::chrono::seconds(5));
        return seconds;
    }
    double medianLogin(bool tls, int* serial) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const double t = serverLogin(tls, (*serial)++);
            times.push_back(t < 0 ? 15 : t);  // 15 000 ms: the server did not get in
        }
        return median(times);
    }
    // Reverse peers that log in to the plain listener over IPv6, one from each of `sources`, and stay; returns
    // them once each has logged in or had its connection closed, with the count that logged in.
    std::vector<pid_t> squatters(const std::vector<std::string>& sources, size_t* loggedIn) {
        std::vector<pid_t> pids;
        std::vector<std::string> outs;
        for (size_t i = 0; i < sources.size(); ++i) {
            outs.push_back(dir + "/squatter" + std::to_string(i) + ".out");
            pids.push_back(spawn({build + "/tools/qv-test-server", "--port", "0", "--serial", "SQ" + std::to_string(i),
                                  "--reverse", "[::1]:" + std::to_string(plainPort), "--reverse-from", sources[i]},
                                 {}, outs.back()));
        }
        const auto start = Clock::now();
        for (;;) {
            size_t settled = 0;
            *loggedIn = 0;
            for (const std::string& out : outs) {
                const std::string text = readAll(out);
                const bool in = text.find("LOGIN") != std::string::npos;
                *loggedIn += in;
                settled += in || text.find("DISCONNECTED") != std::string::npos ||
                           text.find("REVERSE_FAILED") != std::string::npos;
            }
            if (settled == outs.size() || secondsSince(start) > 60) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return pids;
    }
    pid_t flood(const std::vector<std::string>& options, bool tls) {
        std::vector<std::string> args = {build + "/tools/qv-test-flood", "--target",
                                         "127.0.0.1:" + std::to_string(tls ? tlsPort : plainPort)};
        args.insert(args.end(), options.begin(), options.end());
        return spawn(args, {}, dir + "/flood.out");
    }
};

// Source addresses 127.0.0.<first> on. Each phase has its own: the listener holds back an address whose
// connections ended before they logged in, so addresses of an earlier phase may still be refused.
std::string sources(int count, int first) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("127.0.0.") + std::to_string(first + i);
    return list;
}

void report(const char* phase, const Usage& ceiling, const Usage& flood, double loginCeiling, double loginFlood) {
    std::printf("%-30s %8ld %8ld %10.1f %10.0f\n", phase, flood.threads, flood.fds, flood.rssKb / 1024.0, loginFlood * 1e3);
    std::printf("%-30s %8.2f %8.2f %10.2f %10.2f\n", "  ratio to no flood", double(flood.threads) / ceiling.threads,
                double(flood.fds) / ceiling.fds, double(flood.rssKb) / ceiling.rssKb, loginFlood / loginCeiling);
}

// Log lines of the file `path` now.
size_t logLines(const std::string& path) {
    const std::string text = readAll(path);
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// The good link under reverse peers, with `programBuild`'s program ("": this build's); false when it could not be
// set up.
bool runUsbUnderReversePeers(const std::string& build, const std::string& programBuild = "") {
    const int ms = getenv("QV_BENCH_MS") ? std::max(1000, atoi(getenv("QV_BENCH_MS"))) : 6000;
    const int port = 17583;
    GoodLink good;
    if (!good.start(build, "ReverseLookup=1\nReverseLookupPort=" + std::to_string(port) + "\n", {}, programBuild))
        return false;
    std::printf("\nUSB data path under reverse peers (%s; lz4, announce: never logging in; fill, never: logged in): "
                "%d-byte requests one at a time, %d ms a run\n",
                programBuild.empty() ? "this build" : "baseline", GoodLink::requestBytes, ms);
    FloodRow::printHeader();
    const auto rows = [](const std::string& kind) {
        return kind == "fill" ? std::vector<int>{1, 10, 32} : kind == "never" ? std::vector<int>{24, 64} : std::vector<int>{1, 30};
    };
    for (const char* kind : {"lz4", "announce", "fill", "never"}) {
        for (int peers : rows(kind)) {
            size_t linesBefore = 0;
            Clock::time_point started;
            const FloodRow row = measureUnderFlood(good, std::string("reverse-") + kind, peers, ms, [&](int n) {
                const std::string out = good.dir() + "/flood.out";
                // At a low priority: the peers stand for other machines (see bench_hostile_server).
                // The peers that log in come from 3 addresses (reverse-never), as several hosts' peers do.
                const std::string from = std::string(kind) == "never" ? "127.0.0.1,127.0.0.2,127.0.0.3" : "127.0.0.1";
                const pid_t flood = spawn({"/usr/bin/nice", "-n", "15", build + "/tools/qv-test-flood", "--target",
                                           "127.0.0.1:" + std::to_string(port), "--from", from, "--count",
                                           std::to_string(n), "--send", kind},
                                          {}, out);
                waitForText(out, "HOLDING", 30);
                linesBefore = logLines(good.dir() + "/q.log");
                started = Clock::now();
                return std::function<void()>([flood] {
                    kill(flood, SIGTERM);
                    waitExit(flood, std::chrono::seconds(10));
                });
            });
            const double seconds = secondsSince(started);
            row.print();
            std::printf("%-30s log lines a second under the flood: %.1f\n", "",
                        double(logLines(good.dir() + "/q.log") - linesBefore) / seconds);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!enterPrivateNetwork()) {
        std::fprintf(stderr, "bench_reverse_flood: needs root for a private network namespace\n");
        return 1;
    }
    const char* baseline = getenv("QV_BENCH_BASELINE");
    if (argc > 1 && std::string(argv[1]) == "usb") {
        bool ok = runUsbUnderReversePeers(buildDir());
        if (baseline && enterPrivateNetwork()) ok = runUsbUnderReversePeers(buildDir(), baseline) && ok;
        return ok ? 0 : 1;
    }
    Rig rig;
    rig.build = buildDir();
    if (!rig.start()) {
        std::fprintf(stderr, "bench_reverse_flood: the program did not start its listeners\n");
        return 1;
    }
    int serial = 1;
    std::printf("load average at the start: %s on %u cores\n", bench::loadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("%-30s %8s %8s %10s %10s\n", "phase", "threads", "fds", "RSS MB", "login ms");
    const Usage ceiling = sampleFor(rig.client, 2);
    const double plainCeiling = rig.medianLogin(false, &serial), tlsCeiling = rig.medianLogin(true, &serial);
    std::printf("%-30s %8ld %8ld %10.1f %10.0f (TLS %.0f)\n", "no flood (ceiling)", ceiling.threads, ceiling.fds,
                ceiling.rssKb / 1024.0, plainCeiling * 1e3, tlsCeiling * 1e3);

    const std::vector<std::string> onePrefix = ipv6Sources(128, false), manyPrefixes = ipv6Sources(128, true);
    std::vector<std::string> everyIpv6 = onePrefix;
    everyIpv6.insert(everyIpv6.end(), manyPrefixes.begin(), manyPrefixes.end());
    if (!addIpv6Addresses(rig.dir, everyIpv6)) std::fprintf(stderr, "bench_reverse_flood: no IPv6 source addresses\n");
    struct Phase {
        const char* name;
        std::vector<std::string> options;
        bool tls;
        const char* ready;
    };
    const Phase phases[] = {
        {"idle-6000 (20 addresses)", {"--from", sources(20, 2), "--count", "6000", "--parallel", "256"}, false, "HOLDING"},
        {"churn (20 addresses)", {"--from", sources(20, 22), "--churn", "--parallel", "256"}, false, "CHURNED"},
        {"tls-half-open 100, 1 address", {"--from", sources(1, 42), "--count", "100"}, true, "HOLDING"},
        {"tls-half-open 100, 10 addresses", {"--from", sources(10, 43), "--count", "100"}, true, "HOLDING"},
        // Every place of the plain listener; the server logs in from 127.0.0.1, an address holding none.
        {"idle-128 (4 addresses)", {"--from", sources(4, 53), "--count", "128", "--parallel", "64"}, false, "HOLDING"},
        // As above, but one of the four is the server's own address, which holds its share already.
        {"idle-128 (4, one the server's)", {"--from", "127.0.0.1," + sources(3, 57), "--count", "128", "--parallel", "64"}, false,
         "HOLDING"},
    };
    for (const Phase& phase : phases) {
        std::remove((rig.dir + "/flood.out").c_str());
        const pid_t flood = rig.flood(phase.options, phase.tls);
        if (!waitForText(rig.dir + "/flood.out", phase.ready, 60)) std::fprintf(stderr, "%s: the flood did not start\n", phase.name);
        Usage usage = sampleFor(rig.client, 3);
        const double login = rig.medianLogin(phase.tls, &serial);
        Usage after = sampleFor(rig.client, 1);
        usage.threads = std::max(usage.threads, after.threads);
        usage.fds = std::max(usage.fds, after.fds);
        usage.rssKb = std::max(usage.rssKb, after.rssKb);
        report(phase.name, ceiling, usage, phase.tls ? tlsCeiling : plainCeiling, login);
        kill(flood, SIGTERM);
        waitExit(flood, std::chrono::seconds(10));
        // Held connections end (the ping time-out, 10 to 13 s) before the next phase: wait for the threads.
        const auto waited = Clock::now();
        while (secondsSince(waited) < 40 && statusKb(rig.client, "Threads") > ceiling.threads + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("\nreverse peers that log in and stay (places held of %d, a server's login ms)\n", 128);
    const struct {
        const char* name;
        const std::vector<std::string>& sources;
    } squatting[] = {{"squatters IPv6 (one /64)", onePrefix}, {"squatters IPv6 (128 /64s)", manyPrefixes}};
    for (const auto& phase : squatting) {
        size_t held = 0;
        const std::vector<pid_t> peers = rig.squatters(phase.sources, &held);
        const double login = rig.medianLogin(false, &serial);
        std::printf("%-30s %8zu held %10.0f ms, ratio to no flood %.2f%s\n", phase.name, held, login * 1e3,
                    login / plainCeiling, login >= 15 ? " (the server did not get in)" : "");
        for (pid_t peer : peers) kill(peer, SIGTERM);
        for (pid_t peer : peers) waitExit(peer, std::chrono::seconds(10));
        const auto waited = Clock::now();
        while (secondsSince(waited) < 40 && statusKb(rig.client, "Threads") > ceiling.threads + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    rig.stop();
    // A fresh namespace for the good link: with global IPv6 addresses and no IPv4 one but the loopback, the
    // resolver's address-configuration rule would refuse the good server's 127.0.0.1.
    if (!enterPrivateNetwork()) std::fprintf(stderr, "bench_reverse_flood: no fresh network namespace\n");
    bool usb = runUsbUnderReversePeers(rig.build);
    if (baseline && enterPrivateNetwork()) usb = runUsbUnderReversePeers(rig.build, baseline) && usb;
    std::printf("load average at the end: %s\n", bench::loadAverage().c_str());
    return usb ? 0 : 1;
}
