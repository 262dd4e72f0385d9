// USB data path through the client: bulk requests of 16 KiB from the stand-in driver (qvhcd-sim) through
// the service-mode program (driver bridge, server connection) to the test server, which echoes each one
// with its reply type, and back to the driver; 1 and 32 requests in flight. The ceiling, measured in the
// same run: the same messages echoed over a plain loopback TCP socket (one hop each way, no client).
//
// Needs the program and the test peers of the same build (build/Quorvane, build/tools/qvhcd-sim,
// build/tools/qv-test-server). Loopback only. Prints MB/s (request and answer bytes counted), requests
// per second, microseconds per request, and the relay's share of the ceiling.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/OSXClientDriver.h"
#include "platform/SocketDriverUserClient.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRequestBytes = 16384;
constexpr uint32_t kMessageBytes = 33 + kRequestBytes;

struct Figures {
    double mbps = 0, rps = 0, usPerRequest = 0;
};

std::string buildDir() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/'));  // .../bench
    return path.substr(0, path.rfind('/'));
}

bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool recvAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The ceiling: `count` messages over a loopback TCP echo, `inflight` outstanding.
Figures rawEcho(long count, long inflight) {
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
        std::vector<char> m(kMessageBytes);
        while (recvAll(fd, m.data(), m.size()) && sendAll(fd, m.data(), m.size())) {
        }
        close(fd);
    });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::vector<char> out(kMessageBytes, 'x'), in(kMessageBytes);
    std::thread reader;
    long received = 0;
    const auto start = Clock::now();
    // Writer keeps `inflight` outstanding; the reader counts answers.
    std::atomic<long> answered{0};
    reader = std::thread([&] {
        for (; received < count && recvAll(fd, in.data(), in.size()); ++received) answered = received + 1;
    });
    for (long sent = 0; sent < count; ++sent) {
        while (sent - answered.load() >= inflight) std::this_thread::yield();
        if (!sendAll(fd, out.data(), out.size())) break;
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    shutdown(fd, SHUT_RDWR);
    close(fd);
    echo.join();
    close(listener);
    Figures f;
    f.mbps = double(received) * kMessageBytes * 2 / seconds / 1e6;
    f.rps = received / seconds;
    f.usPerRequest = seconds * 1e6 / received;
    return f;
}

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

double field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? 0 : atof(line.c_str() + at + name.size() + 2);
}

bool relay(const std::string& build, const std::vector<std::pair<long, long>>& runs, std::vector<Figures>* out) {
    char dirTemplate[] = "/tmp/qvbench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    // A kextstat on PATH that reports the carried driver as loaded, so nothing is installed.
    const std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0700);
    {
        std::ofstream kextstat(bin + "/kextstat");
        kextstat << "#!/bin/sh\necho '  1 0 0x0 0x0 0x0 com.quorvane.qvhcd (2.0.3) X <1>'\n";
    }
    chmod((bin + "/kextstat").c_str(), 0755);

    Child server, sim, program;
    if (!server.start({build + "/tools/qv-test-server", "--port", "0", "--device-ext", "address=5,vid=1,pid=2", "--quiet-usb"})) return false;
    const std::string listening = server.lineStartingWith("LISTENING ");
    if (listening.empty()) return false;
    const std::string port = listening.substr(10);
    server.drain();
    const std::string socketPath = dir + "/qvhcd.sock";
    if (!sim.start({build + "/tools/qvhcd-sim", "--socket", socketPath}) || sim.lineStartingWith("READY").empty())
        return false;
    const std::string config = dir + "/qvui.ini";
    {
        std::ofstream c(config);
        c << "[Settings]\nManualHubs=127.0.0.1:" << port << "\n[AutoShare]\nAll=1";
    }
    const char* path = getenv("PATH");
    if (!program.start({build + "/Quorvane", "-n", "-e", "-c", config, "-l", dir + "/q.log"},
                       {"DISPLAY=", "QV_IPC_PATH=" + dir + "/qvc", "HOME=" + dir, "TMPDIR=" + dir,
                        "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "QV_DRIVER_SOCKET=" + socketPath}))
        return false;
    program.drain();
    sim.command("wait-attached 1 20000");
    if (sim.lineStartingWith("WAIT-") != "WAIT-OK") {
        fprintf(stderr, "the device was not attached; see %s/q.log\n", dir.c_str());
        return false;
    }
    sim.command("bulk last 200 16384 8");  // warm-up
    sim.lineStartingWith("BULK");
    for (auto [count, inflight] : runs) {
        sim.command("bulk last " + std::to_string(count) + " 16384 " + std::to_string(inflight));
        const std::string line = sim.lineStartingWith("BULK");
        if (line.rfind("BULK ", 0) != 0) {
            fprintf(stderr, "bulk run incomplete: %s\n", line.c_str());
            return false;
        }
        out->push_back(Figures{field(line, "mbps"), field(line, "rps"), field(line, "usPerRequest")});
    }
    program.stop();
    sim.command("quit");
    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return true;
}

// Answers every request at once with its reply type, in place of a server: what the bridge alone costs.
class EchoLink : public DriverServerLink {
public:
    ClientDriver* driver = nullptr;
    bool findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) override {
        message->type = static_cast<uint8_t>(message->type + 1);
        driver->tx(message, connectionId);
        return true;
    }
    bool findConnectionServerVersion(uint16_t, uint8_t* major, uint8_t* minor, uint8_t* revision) override {
        *major = 6, *minor = 2, *revision = 1;
        return true;
    }
};

// The stand-in driver and the bridge (in this process) with the echo in place of the server.
bool bridgeOnly(const std::string& build, const std::vector<std::pair<long, long>>& runs, std::vector<Figures>* out) {
    char dirTemplate[] = "/tmp/qvbench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string socketPath = dir + "/qvhcd.sock";
    Child sim;
    if (!sim.start({build + "/tools/qvhcd-sim", "--socket", socketPath}) || sim.lineStartingWith("READY").empty())
        return false;
    EchoLink link;
    OSXClientDriver driver(nullptr, true, &link, std::make_unique<SocketDriverUserClient>(socketPath));
    link.driver = &driver;
    if (!driver.bindToDriver()) return false;
    MSG_HEADER* ack = Message::allocate(MSG_DEVICE_BIND_ACK, 5);
    ack->address = 5;
    Message::data(ack)[0] = 1;
    Message::data(ack)[4] = 2;
    driver.tx(ack, 1);
    sim.command("wait-attached 1 5000");
    if (sim.lineStartingWith("WAIT-") != "WAIT-OK") return false;
    for (auto [count, inflight] : runs) {
        sim.command("bulk last " + std::to_string(count) + " 16384 " + std::to_string(inflight));
        const std::string line = sim.lineStartingWith("BULK");
        if (line.rfind("BULK ", 0) != 0) return false;
        out->push_back(Figures{field(line, "mbps"), field(line, "rps"), field(line, "usPerRequest")});
    }
    driver.shutdown();
    sim.command("quit");
    sim.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return true;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const std::string build = buildDir();
    const std::vector<std::pair<long, long>> runs = {{3000, 1}, {20000, 32}};
    std::vector<Figures> relayed;
    if (!relay(build, runs, &relayed)) {
        fprintf(stderr, "bench_usb_relay: could not run the relay (build Quorvane and the tools first)\n");
        return 1;
    }
    std::vector<Figures> bridged;
    const bool bridgeMeasured = bridgeOnly(build, runs, &bridged);
    printf("16 KiB requests, answers of the same size; MB/s counts both directions\n");
    printf("%-10s %-22s %10s %12s %12s %10s %14s\n", "in flight", "path", "MB/s", "requests/s", "us/request",
           "vs raw", "added us/req");
    for (size_t i = 0; i < runs.size(); ++i) {
        const Figures raw = rawEcho(runs[i].first, runs[i].second);
        const Figures& r = relayed[i];
        printf("%-10ld %-22s %10.1f %12.0f %12.1f %10s %14s\n", runs[i].second, "raw loopback echo", raw.mbps, raw.rps,
               raw.usPerRequest, "", "");
        printf("%-10ld %-22s %10.1f %12.0f %12.1f %9.0f%% %14.1f\n", runs[i].second, "driver->client->server", r.mbps,
               r.rps, r.usPerRequest, 100.0 * r.mbps / raw.mbps, r.usPerRequest - raw.usPerRequest);
        if (bridgeMeasured) {
            const Figures& b = bridged[i];
            printf("%-10ld %-22s %10.1f %12.0f %12.1f %9.0f%% %14.1f\n", runs[i].second, "driver->bridge (echo)",
                   b.mbps, b.rps, b.usPerRequest, 100.0 * b.mbps / raw.mbps, b.usPerRequest - raw.usPerRequest);
        }
    }
    return 0;
}
