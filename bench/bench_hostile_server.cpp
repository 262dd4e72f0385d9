// A hostile server floods the service-mode program with 200,000 device records of distinct addresses (the
// test server's --flood-records). Measured in one run: how long "Quorvane -t VERSION" takes to answer while
// the flood arrives, against the same command to the same program before the flood (the ceiling of this
// run); the program's resident memory at its peak (VmHWM) and at the end; and how long SIGTERM takes to end
// it afterwards. Prints each figure and the flood/idle ratio of the answer times.
//
// Needs the program and the test server of the same build. Loopback only.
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

// Seconds "Quorvane -t VERSION" takes to answer; an unanswered one counts as 60 s.
double askVersion(const std::string& program, const std::vector<std::string>& env) {
    const double seconds = oneShotSeconds(program, env, "VERSION");
    return seconds < 0 ? 60 : seconds;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const std::string build = buildDir();
    char dirTemplate[] = "/tmp/qvbench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string serverOut = dir + "/server.out", log = dir + "/q.log";
    const long records = 200000;
    // The flood starts when the program logs in; the program is started first and asked while idle.
    const pid_t server = spawn({build + "/tools/qv-test-server", "--port", "0", "--serial", "SN1", "--device",
                                "1234:5678:7:Maker:Stick", "--flood-records", std::to_string(records)},
                               {}, serverOut);
    const std::string port = listeningPort(serverOut);
    if (server < 0 || port.empty()) {
        std::fprintf(stderr, "bench_hostile_server: the test server did not start\n");
        return 1;
    }
    const std::vector<std::string> env = serviceEnvironment(dir);
    const std::string program = build + "/Quorvane";
    // Idle first: the same program with auto-find off and no server entry yet.
    std::ofstream(dir + "/qvui.ini") << "[General]\nAutoFind=0\n";
    const pid_t client = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", log}, env);
    std::vector<double> idle, flood;
    for (int i = 0; i < 40 && askVersion(program, env) >= 60; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 15; ++i) idle.push_back(askVersion(program, env));
    // Now the hostile server: added to the manual list by command.
    const auto floodStart = Clock::now();
    if (oneShotSeconds(program, env, "MANUAL HUB ADD,127.0.0.1:" + port, std::chrono::seconds(30)) < 0) {
        std::fprintf(stderr, "bench_hostile_server: adding the server was not answered\n");
        return 1;
    }
    while (Clock::now() - floodStart < std::chrono::seconds(120)) {
        flood.push_back(askVersion(program, env));
        if (readAll(serverOut).find("FLOODED") != std::string::npos && readAll(log).find("shares more than") != std::string::npos &&
            flood.size() > 20)
            break;
    }
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    for (int i = 0; i < 10; ++i) flood.push_back(askVersion(program, env));
    const long peakKb = statusKb(client, "VmHWM"), endKb = statusKb(client, "VmRSS");
    const auto stopping = Clock::now();
    kill(client, SIGTERM);
    const bool ended = waitExit(client, std::chrono::seconds(30));
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopping).count();
    kill(server, SIGTERM);
    waitExit(server, std::chrono::seconds(5));

    const double idleMax = *std::max_element(idle.begin(), idle.end());
    const double floodMax = flood.empty() ? 0 : *std::max_element(flood.begin(), flood.end());
    std::printf("device-record flood: %ld records, %.1f s until the server had sent them all and the cap was logged\n",
                records, floodSeconds);
    std::printf("%-28s %10s %10s %8s\n", "-t VERSION answer", "median ms", "max ms", "asked");
    std::printf("%-28s %10.0f %10.0f %8zu\n", "idle (ceiling)", median(idle) * 1e3, idleMax * 1e3, idle.size());
    std::printf("%-28s %10.0f %10.0f %8zu\n", "under the flood", median(flood) * 1e3, floodMax * 1e3, flood.size());
    std::printf("flood/idle ratio: median %.2f, max %.2f\n", median(flood) / median(idle), floodMax / idleMax);
    std::printf("resident memory: peak %.1f MB, at the end %.1f MB\n", peakKb / 1024.0, endKb / 1024.0);
    std::printf("SIGTERM to exit: %.2f s%s\n", stopSeconds, ended ? "" : " (did not end)");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
