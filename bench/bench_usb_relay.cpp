// USB data path through the client, against zero-logic forwarders with the same two hops, in one run.
//
// Paths, each with its own stand-in driver (qvhcd-sim) and test server (qv-test-server, echoing every USB
// request with its reply type), all started once and measured in turn within each round:
//   raw      the same messages echoed over one plain loopback TCP socket in this process (no driver hop)
//   thread   driver socket <-> one blocking thread per direction <-> TCP <-> server   (UsbForwarders.h)
//   epoll    driver socket <-> one thread, epoll, batched reads, one send <-> TCP <-> server (the older ceiling)
//   single   driver socket <-> one thread, edge-triggered epoll, greedy reads, one sendmsg per batch with
//            the messages in place (no copies) <-> TCP <-> server: the ceiling the relay is held to
//   relay    driver socket <-> the service-mode program (bridge, connection) <-> TCP <-> server
// Loads: 16 KiB and 64-byte requests (answers of the same size), 1 and 32 in flight. Compression is off
// on every path (a zero-logic forwarder does not compress), so the figures compare the hand-overs.
//
// Per run: requests/s, p50 and p99 of request-to-answer time (at the driver), and, from /proc, CPU time
// and context switches per request of the middle process (forwarder or program): voluntary (a thread went to
// sleep waiting: the wake-ups the design costs) apart from involuntary (a thread was preempted: the machine's
// load), and the voluntary ones of middle + server.
// Each round measures every path under one load back to back; the ratios (relay / single, relay / epoll,
// relay / thread) are taken per round and their median over the rounds is printed, with the machine's
// load average at the start and the end of the run. Rounds: QV_BENCH_ROUNDS (default 5);
// QV_BENCH_LOADS picks loads by name ("16384x1,64x32"; default all four; the large answers "1048576x1",
// "1048576x4", "8388608x1" and "8388608x4" only by name).
//
// Needs the program and the test peers of the same build (build/Quorvane, tools/qvhcd-sim,
// tools/qv-test-server). Loopback only. Run with "--forward thread|epoll|single SOCKET PORT", this program is
// one of the forwarders (it starts itself that way).
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchChild.h"
#include "BenchProcess.h"
#include "UsbForwarders.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLocalAddress = 5;

struct Load {
    uint32_t size;
    long inflight;
    long count;
};

struct Figures {
    double rps = 0, p50 = 0, p99 = 0;
    double cpuUs = 0, cpuUsAll = 0;    // per request: middle process, middle + server
    double switches = 0, switchesAll = 0;  // voluntary: middle process, middle + server
    double involuntary = 0;                 // middle process
    bool ok = false;
};

std::string selfPath() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return std::string(self, n > 0 ? size_t(n) : 0);
}

std::string buildDir() {
    std::string path = selfPath();
    path = path.substr(0, path.rfind('/'));  // .../bench
    return path.substr(0, path.rfind('/'));
}

// CPU seconds (all threads, from /proc/PID/stat) and context switches, voluntary and involuntary apart
// (summed over /proc/PID/task/*).
struct ProcSample {
    double cpu = 0;
    long voluntary = 0;
    long involuntary = 0;
};

ProcSample sample(pid_t pid) {
    ProcSample s;
    const std::string base = "/proc/" + std::to_string(pid);
    if (FILE* f = fopen((base + "/stat").c_str(), "r")) {
        char text[2048] = {};
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = 0;
        const char* p = strrchr(text, ')');
        unsigned long utime = 0, stime = 0;
        // Fields after the name: state(3) ... utime(14) stime(15).
        if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            s.cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream status(base + "/task/" + e->d_name + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.voluntary += atol(line.c_str() + line.find(':') + 1);
                else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    s.involuntary += atol(line.c_str() + line.find(':') + 1);
        }
        closedir(d);
    }
    return s;
}

double field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? 0 : atof(line.c_str() + at + name.size() + 2);
}

// The raw ceiling: messages of `size` data bytes over a loopback TCP echo in this process.
Figures rawEcho(const Load& load) {
    const size_t bytes = forwarders::kHeader + load.size;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::thread echo([&] {
        const int fd = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<unsigned char> m(bytes);
        while (forwarders::recvAll(fd, m.data(), m.size()) && forwarders::sendAll(fd, m.data(), m.size())) {
        }
        close(fd);
    });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::vector<unsigned char> out(bytes, 'x'), in(bytes);
    std::vector<Clock::time_point> sent(size_t(load.count)), answered(size_t(load.count));
    std::atomic<long> answers{0};
    const auto start = Clock::now();
    std::thread reader([&] {
        for (long k = 0; k < load.count && forwarders::recvAll(fd, in.data(), in.size()); ++k) {
            answered[size_t(k)] = Clock::now();
            answers = k + 1;
        }
    });
    for (long k = 0; k < load.count; ++k) {
        while (k - answers.load() >= load.inflight) std::this_thread::yield();
        sent[size_t(k)] = Clock::now();
        if (!forwarders::sendAll(fd, out.data(), out.size())) break;
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    shutdown(fd, SHUT_RDWR);
    close(fd);
    echo.join();
    close(listener);
    std::vector<double> latencies;
    for (long k = 0; k < answers.load(); ++k)
        latencies.push_back(std::chrono::duration<double, std::micro>(answered[size_t(k)] - sent[size_t(k)]).count());
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.ok = answers.load() == load.count;
    f.rps = double(answers.load()) / seconds;
    if (!latencies.empty()) {
        f.p50 = latencies[size_t(0.5 * double(latencies.size() - 1))];
        f.p99 = latencies[size_t(0.99 * double(latencies.size() - 1))];
    }
    return f;
}

// One measured path: its stand-in driver, its server and its middle process.
class Path {
public:
    Path(std::string name, std::string build) : name_(std::move(name)), build_(std::move(build)) {}
    ~Path() {
        middle_.stop();
        sim_.command("quit");
        sim_.stop();
        server_.stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    // `kind`: "relay", "thread", "epoll" or "single".
    bool start(const std::string& kind) {
        dir_ = bench::benchDirectory();
        if (!server_.start({build_ + "/tools/qv-test-server", "--port", "0", "--device-ext",
                            "address=" + std::to_string(kLocalAddress) + ",vid=1,pid=2", "--quiet-usb",
                            "--compression-limit", "4294967295"}))
            return false;
        const std::string listening = server_.lineStartingWith("LISTENING ");
        if (listening.empty()) return false;
        const std::string port = listening.substr(10);
        server_.drain();
        const std::string socketPath = dir_ + "/qvhcd.sock";
        if (!sim_.start({build_ + "/tools/qvhcd-sim", "--socket", socketPath}) || sim_.lineStartingWith("READY").empty())
            return false;
        if (kind == "relay" ? !startProgram(port, socketPath) : !startForwarder(kind, port, socketPath)) return false;
        sim_.command("wait-attached 1 20000");
        if (sim_.lineStartingWith("WAIT-") != "WAIT-OK") {
            fprintf(stderr, "%s: the device was not attached; see %s\n", name_.c_str(), dir_.c_str());
            return false;
        }
        run(Load{16384, 8, 300});  // warm-up
        return true;
    }

    Figures run(const Load& load) {
        const ProcSample m0 = sample(middle_.pid), s0 = sample(server_.pid);
        sim_.command("bulk last " + std::to_string(load.count) + " " + std::to_string(load.size) + " " +
                     std::to_string(load.inflight));
        const std::string line = sim_.lineStartingWith("BULK");
        const ProcSample m1 = sample(middle_.pid), s1 = sample(server_.pid);
        Figures f;
        f.ok = line.rfind("BULK ", 0) == 0;
        if (!f.ok) {
            fprintf(stderr, "%s: bulk run incomplete: %s\n", name_.c_str(), line.c_str());
            return f;
        }
        const double n = double(load.count);
        f.rps = field(line, "rps");
        f.p50 = field(line, "p50us");
        f.p99 = field(line, "p99us");
        f.cpuUs = (m1.cpu - m0.cpu) * 1e6 / n;
        f.cpuUsAll = f.cpuUs + (s1.cpu - s0.cpu) * 1e6 / n;
        f.switches = double(m1.voluntary - m0.voluntary) / n;
        f.switchesAll = f.switches + double(s1.voluntary - s0.voluntary) / n;
        f.involuntary = double(m1.involuntary - m0.involuntary) / n;
        return f;
    }

    const std::string& name() const { return name_; }

private:
    bool startProgram(const std::string& port, const std::string& socketPath) {
        // A kextstat on PATH that reports the carried driver as loaded, so nothing is installed.
        const std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0700);
        {
            std::ofstream kextstat(bin + "/kextstat");
            kextstat << "#!/bin/sh\necho '  1 0 0x0 0x0 0x0 com.quorvane.qvhcd (2.0.3) X <1>'\n";
        }
        chmod((bin + "/kextstat").c_str(), 0755);
        const std::string config = dir_ + "/qvui.ini";
        {
            std::ofstream c(config);
            c << "[Settings]\nManualHubs=127.0.0.1:" << port << "\n[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\n";
        }
        const char* path = getenv("PATH");
        if (!middle_.start({build_ + "/Quorvane", "-n", "-e", "-c", config, "-l", dir_ + "/q.log"},
                           {"DISPLAY=", "QV_IPC_PATH=" + dir_ + "/qvc", "HOME=" + dir_, "TMPDIR=" + dir_,
                            "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "QV_DRIVER_SOCKET=" + socketPath}))
            return false;
        middle_.drain();
        return true;
    }

    bool startForwarder(const std::string& kind, const std::string& port, const std::string& socketPath) {
        if (!middle_.start({selfPath(), "--forward", kind, socketPath, port})) return false;
        return !middle_.lineStartingWith("FORWARDING").empty();
    }

    std::string name_, build_, dir_;
    bench::Child server_, sim_, middle_;
};

int forwardMain(const std::string& kind, const std::string& socketPath, int port) {
    const int driverFd = forwarders::openDriver(socketPath, kLocalAddress);
    const int tcpFd = forwarders::connectTcp(port);
    if (driverFd < 0 || tcpFd < 0) return 1;
    printf("FORWARDING\n");
    fflush(stdout);
    if (kind == "epoll") forwarders::runEpoll(driverFd, tcpFd);
    else if (kind == "single") forwarders::runSingle(driverFd, tcpFd);
    else forwarders::runBlocking(driverFd, tcpFd);
    return 0;
}

// The loads named in `names` ("SIZExINFLIGHT", comma-separated, e.g. "16384x1,64x32"); unknown names are ignored.
std::vector<Load> chosenLoads(const std::vector<Load>& all, const std::string& names) {
    std::vector<Load> chosen;
    for (const Load& load : all)
        if (("," + names + ",").find("," + std::to_string(load.size) + "x" + std::to_string(load.inflight) + ",") !=
            std::string::npos)
            chosen.push_back(load);
    return chosen;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::string(argv[1]) == "--forward") return forwardMain(argv[2], argv[3], atoi(argv[4]));
    const std::string build = buildDir();
    const int rounds = std::max(1, getenv("QV_BENCH_ROUNDS") ? atoi(getenv("QV_BENCH_ROUNDS")) : 5);
    std::vector<Load> loads = {{16384, 1, 1500}, {16384, 32, 6000}, {64, 1, 4000}, {64, 32, 30000}};
    // Large answers, on request only: 1 MiB and 8 MiB, 1 and 4 in flight.
    const std::vector<Load> large = {{1u << 20, 1, 300}, {1u << 20, 4, 600}, {8u << 20, 1, 50}, {8u << 20, 4, 100}};
    if (const char* only = getenv("QV_BENCH_LOADS")) {
        loads.insert(loads.end(), large.begin(), large.end());
        loads = chosenLoads(loads, only);
    }

    const char* baseline = getenv("QV_BENCH_BASELINE");  // another build's relay, measured as "base"
    // Paths in measuring order; the relay's index is kRelay, a baseline comes last.
    const std::vector<std::string> kinds = {"thread", "epoll", "single", "relay"};
    constexpr size_t kThread = 1, kEpoll = 2, kSingle = 3, kRelay = 4, kBase = 5;  // in `all` (0 is raw)
    std::vector<std::unique_ptr<Path>> paths;
    std::vector<std::string> names = {"raw"};
    for (std::string kind : kinds) {
        paths.push_back(std::make_unique<Path>(kind, build));
        names.push_back(kind);
    }
    if (baseline) {
        paths.push_back(std::make_unique<Path>("base", std::string(baseline)));
        names.push_back("base");
    }
    for (auto& path : paths)
        if (!path->start(path->name() == "base" ? "relay" : path->name())) {
            fprintf(stderr, "bench_usb_relay: could not start the %s path (build Quorvane and the tools first)\n",
                    path->name().c_str());
            return 1;
        }
    printf("USB requests from the stand-in driver, answers of the same size; %d rounds; compression off\n", rounds);
    printf("per-path figures are medians over the rounds; ratios are medians of the per-round ratios\n");
    printf("load average at start: %s\n", bench::loadAverage().c_str());
    for (const Load& load : loads) {
        std::vector<std::vector<Figures>> all(names.size());
        for (int r = 0; r < rounds; ++r) {
            all[0].push_back(rawEcho(load));
            // With a baseline, relay and base take turns in going first.
            std::vector<size_t> order;
            for (size_t p = 0; p < kinds.size(); ++p) order.push_back(p);
            if (baseline) order.insert(r % 2 ? order.end() - 1 : order.end(), kBase - 1);
            for (size_t p : order) all[p + 1].push_back(paths[p]->run(load));
        }
        printf("\n%u-byte requests, %ld in flight, %ld requests a run\n", load.size, load.inflight, load.count);
        printf("%-8s %11s %9s %9s %12s %12s %10s %10s %10s\n", "path", "requests/s", "p50 us", "p99 us", "cpu us/req",
               "+server", "vcs/req", "+server", "ivcs/req");
        for (size_t p = 0; p < names.size(); ++p) {
            std::vector<double> rps, p50, p99, cpu, cpuAll, cs, csAll, ics;
            for (const Figures& f : all[p]) {
                rps.push_back(f.rps), p50.push_back(f.p50), p99.push_back(f.p99);
                cpu.push_back(f.cpuUs), cpuAll.push_back(f.cpuUsAll), cs.push_back(f.switches), csAll.push_back(f.switchesAll);
                ics.push_back(f.involuntary);
            }
            if (p == 0)
                printf("%-8s %11.0f %9.1f %9.1f %12s %12s %10s %10s %10s\n", names[p].c_str(), median(rps), median(p50),
                       median(p99), "-", "-", "-", "-", "-");
            else
                printf("%-8s %11.0f %9.1f %9.1f %12.1f %12.1f %10.2f %10.2f %10.2f\n", names[p].c_str(), median(rps),
                       median(p50), median(p99), median(cpu), median(cpuAll), median(cs), median(csAll), median(ics));
        }
        // relay against `other`, per round: requests/s, p50 gap, CPU of the middle process and of middle + server.
        const auto compare = [&](size_t relayAt, size_t other, const char* label) {
            std::vector<double> rps, p50Gap, cpu, cpuAll;
            for (int r = 0; r < rounds; ++r) {
                const Figures &relay = all[relayAt][size_t(r)], &o = all[other][size_t(r)];
                if (!relay.ok || !o.ok) continue;
                rps.push_back(relay.rps / o.rps);
                p50Gap.push_back(relay.p50 - o.p50);
                cpu.push_back(relay.cpuUs / o.cpuUs);
                cpuAll.push_back(relay.cpuUsAll / o.cpuUsAll);
            }
            printf("%s %.2f  p50 %+.1f us  cpu %.2f  cpu(+server) %.2f  (%zu paired rounds)\n", label, median(rps),
                   median(p50Gap), median(cpu), median(cpuAll), rps.size());
        };
        compare(kRelay, kSingle, "relay/single");
        compare(kRelay, kEpoll, "relay/epoll ");
        compare(kRelay, kThread, "relay/thread");
        compare(kSingle, kEpoll, "single/epoll");
        if (baseline) compare(kRelay, kBase, "relay/base  ");
    }
    printf("\nload average at end: %s\n", bench::loadAverage().c_str());
    return 0;
}
