// How long the service-mode program takes to end on SIGTERM and to answer "Quorvane -t VERSION" when the
// stand-in driver holds back, against a driver that answers, in one run (the ceiling of this run):
//  - answering: a used device's driver channel is open and quiet (ceiling);
//  - silent: the driver answers neither the open nor the login; "USE" was asked and the open waits;
//  - stalled: the driver stopped reading while 1 MiB of a used device's traffic flows to it.
// Each case starts a fresh program, test server and stand-in driver; `rounds` rounds, medians printed with
// the ratios to the answering driver's figures.
//
// Needs the program, the test server and the stand-in driver of the same build. Loopback only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"

namespace {
using bench::Clock;

using bench::buildDir;
using bench::readAll;
using bench::waitExit;

// The programs' standard output goes nowhere unless a file is named.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out = "",
            const std::string& err = "") {
    return bench::spawn(args, env, out.empty() ? "/dev/null" : out, err);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

using bench::median;

enum class Driver { Answering, Silent, Stalled };

struct Figures {
    double versionSeconds = -1;  // "-t VERSION" in the state the case describes
    double stopSeconds = -1;     // SIGTERM to exit
};

Figures runCase(const std::string& build, Driver kind) {
    Figures figures;
    const std::string dir = bench::benchDirectory();
    const std::string serverOut = dir + "/server.out", record = dir + "/drv.rec", script = dir + "/drv.script";
    std::string scriptText = "sleep 600000\n";
    if (kind == Driver::Stalled) {
        scriptText = "wait-attached 1 60000\nstop-reading\n";
        for (int i = 0; i < 16; ++i) scriptText += "request last 18 65536\n";
        scriptText += "sleep 600000\n";
    }
    std::ofstream(script) << scriptText;
    std::vector<std::string> driverArgs = {build + "/tools/qvhcd-sim", "--socket", dir + "/drv.sock", "--record", record,
                                           "--script", script};
    if (kind == Driver::Silent) driverArgs.push_back("--silent");
    const pid_t driver = spawn(driverArgs, {});
    const pid_t server = spawn({build + "/tools/qv-test-server", "--port", "0", "--serial", "SN1", "--print-requests",
                                "--push-records", "--device", "1234:5678:7:Maker:Stick"},
                               {}, serverOut);
    std::string port;
    waitFor([&] {
        const std::string out = readAll(serverOut);
        const size_t at = out.find("LISTENING ");
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
        port = out.substr(at + 10, out.find('\n', at) - at - 10);
        return true;
    }, std::chrono::seconds(20));
    std::ofstream(dir + "/qvui.ini") << "[Settings]\nManualHubs=127.0.0.1:" << port << "\n";
    const std::vector<std::string> env = {"DISPLAY=", "QV_IPC_PATH=" + dir + "/qvc", "HOME=" + dir,
                                          "QV_DRIVER_SOCKET=" + dir + "/drv.sock"};
    const std::string program = build + "/Quorvane";
    const pid_t client = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", dir + "/q.log"}, env);
    auto ask = [&](const std::string& command, std::chrono::seconds limit) {
        return bench::oneShotSeconds(program, env, command, limit);
    };
    const std::string use = "USE,testhub.local.7";
    bool ready = waitFor([&] {
        const pid_t pid = spawn({program, "-t", "DEVICE INFO,testhub.local.7"}, env, "", dir + "/answer");
        return pid > 0 && waitExit(pid, std::chrono::seconds(20)) &&
               readAll(dir + "/answer").find("ADDRESS:") != std::string::npos;
    }, std::chrono::seconds(30));
    pid_t pendingUse = -1;
    if (ready && kind == Driver::Silent) {
        pendingUse = spawn({program, "-t", use}, env);
        ready = waitFor([&] { return countOf(readAll(record), "SELECTOR 0") >= 1; }, std::chrono::seconds(20));
    } else if (ready) {
        ask(use, std::chrono::seconds(30));
        ready = kind == Driver::Answering
                    ? waitFor([&] { return countOf(readAll(record), "ATTACH") >= 1; }, std::chrono::seconds(20))
                    : waitFor([&] { return countOf(readAll(serverOut), "REQ type=18") >= 16; }, std::chrono::seconds(30));
        if (ready && kind == Driver::Stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    if (ready) {
        figures.versionSeconds = ask("VERSION", std::chrono::seconds(60));
        const auto stopping = Clock::now();
        kill(client, SIGTERM);
        if (waitExit(client, std::chrono::seconds(30)))
            figures.stopSeconds = std::chrono::duration<double>(Clock::now() - stopping).count();
    }
    kill(client, SIGKILL);
    waitExit(client, std::chrono::seconds(5));
    if (pendingUse > 0) waitExit(pendingUse, std::chrono::seconds(10));
    for (pid_t peer : {driver, server}) {
        kill(peer, SIGKILL);
        waitExit(peer, std::chrono::seconds(5));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return figures;
}
}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string build = buildDir();
    const char* names[] = {"answering driver (ceiling)", "silent driver, open waiting", "driver stopped reading"};
    std::vector<double> version[3], stop[3];
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < 3; ++kind) {
            const Figures f = runCase(build, Driver(kind));
            if (f.stopSeconds < 0 || f.versionSeconds < 0) {
                ++failed;
                continue;
            }
            version[kind].push_back(f.versionSeconds);
            stop[kind].push_back(f.stopSeconds);
        }
    }
    std::printf("%-30s %14s %14s %8s %8s\n", "case (medians)", "VERSION ms", "SIGTERM ms", "ratio V", "ratio S");
    for (int kind = 0; kind < 3; ++kind)
        std::printf("%-30s %14.0f %14.0f %8.2f %8.2f\n", names[kind], median(version[kind]) * 1e3,
                    median(stop[kind]) * 1e3, median(version[kind]) / median(version[0]),
                    median(stop[kind]) / median(stop[0]));
    for (int kind = 0; kind < 3; ++kind) {
        std::printf("%s SIGTERM s:", names[kind]);
        for (double s : stop[kind]) std::printf(" %.2f", s);
        std::printf("\n");
    }
    if (failed) std::printf("%d case(s) did not reach their state or did not end\n", failed);
    return 0;
}
