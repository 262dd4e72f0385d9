// How long qvcStop keeps the host's thread. The test host (tools/qv-test-host) loads the build's
// libQuorvaneClient, starts a client program with qvcStart and stops it with qvcStop; the time is that from the
// stop's first log record ("Stopping Quorvane USB Client") to its result line, both read from the host's
// output as it prints them. Two clients: one that ends when asked (SIGTERM), one that ignores the request.
// Beside them, in the same moments, the floor of any stop: a forced kill of a like process and the collection
// of its exit, from this program.
//
//   bench_host_stop [--baseline BUILD_DIR] [--rounds N]
// --baseline runs another build's host and library (for instance the main line's) in the same run, round by
// round alternately with this build's, and prints both with the ratio this/baseline.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "BenchProcess.h"

namespace {
using namespace bench;
using namespace std::chrono_literals;

struct Client {
    const char* name;
    const char* body;  // the shell program; READY is replaced by the file it touches once it runs
};

const Client kClients[] = {
    {"ends when asked", "touch READY\nexec sleep 600"},
    {"ignores the request", "trap '' TERM\ntouch READY\nexec sleep 600"},
};

std::string writeClient(const std::string& dir, const Client& client, int index) {
    std::string body = client.body;
    const std::string ready = dir + "/ready" + std::to_string(index);
    body.replace(body.find("READY"), 5, "'" + ready + "'");
    const std::string path = dir + "/client" + std::to_string(index);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return "";
    std::fprintf(file, "#!/bin/sh\n%s\n", body.c_str());
    std::fclose(file);
    chmod(path.c_str(), 0755);
    return path;
}

// One stop through the host of `build`: the seconds qvcStop took, or -1. The host's output comes through a
// named pipe, each line timed as it arrives.
double timedStop(const std::string& build, const std::string& dir, const std::string& client, int index) {
    const std::string fifo = dir + "/out" + std::to_string(index);
    const std::string ready = dir + "/ready" + std::to_string(index);
    std::remove(ready.c_str());
    std::remove(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    // Opened for reading first (without waiting for a writer), so that the host's opening for writing, in the
    // spawn, finds a reader at once.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readEnd < 0) return -1;
    const std::vector<std::string> env = {"QV_IPC_PATH=" + dir + "/qvc", "HOME=" + dir};
    const pid_t host = spawn({build + "/tools/qv-test-host", build + "/libQuorvaneClient.so", "logger", "debug",
                              "cinit", client, "", "", "cstart", "await", ready, "cstop"},
                             env, fifo);
    if (host < 0) {
        ::close(readEnd);
        return -1;
    }
    ::fcntl(readEnd, F_SETFL, 0);  // reads wait for lines from here on
    std::FILE* out = ::fdopen(readEnd, "r");
    double seconds = -1;
    Clock::time_point stopping;
    bool stopSeen = false;
    char line[4096];
    while (out && std::fgets(line, sizeof line, out)) {
        const Clock::time_point at = Clock::now();
        if (!stopSeen && std::strstr(line, "libQuorvaneClient: Stopping Quorvane USB Client")) {
            stopping = at;
            stopSeen = true;
        } else if (stopSeen && std::strncmp(line, "RESULT qvcStop", 14) == 0) {
            seconds = std::chrono::duration<double>(at - stopping).count();
        }
    }
    if (out) std::fclose(out);
    int status = 0;
    if (!waitExit(host, 60s, &status)) {
        kill(host, SIGKILL);
        waitExit(host, 10s);
    }
    std::remove(fifo.c_str());
    return seconds;
}

// The floor: a forced kill of a sleeping child and the collection of its exit.
double killFloor() {
    const pid_t child = spawn({"/bin/sleep", "600"}, {});
    if (child < 0) return -1;
    std::this_thread::sleep_for(20ms);  // let it run its program
    const Clock::time_point start = Clock::now();
    kill(child, SIGKILL);
    waitExit(child, 10s);
    return secondsSince(start);
}

void printRow(const std::string& name, double baseline, double current, bool haveBaseline) {
    if (haveBaseline)
        std::printf("%-44s %12.4f %12.4f %8.4f\n", name.c_str(), baseline, current, baseline > 0 ? current / baseline : 0);
    else
        std::printf("%-44s %12.4f\n", name.c_str(), current);
}
}  // namespace

int main(int argc, char** argv) {
    std::string baselineDir;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc) baselineDir = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_host_stop [--baseline BUILD_DIR] [--rounds N]\n");
            return 2;
        }
    }
    const bool haveBaseline = !baselineDir.empty();
    const std::string dir = benchDirectory("qvstop");
    std::vector<std::string> clients;
    for (int c = 0; c < int(std::size(kClients)); ++c) clients.push_back(writeClient(dir, kClients[c], c));
    std::map<std::string, std::vector<double>> current, baseline;
    std::vector<double> floor;
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < int(std::size(kClients)); ++c) {
            for (int which = haveBaseline ? 0 : 1; which < 2; ++which) {
                const double seconds = timedStop(which == 0 ? baselineDir : buildDir(), dir, clients[c], c);
                (which == 0 ? baseline : current)[kClients[c].name].push_back(seconds);
            }
            floor.push_back(killFloor());
        }
    }
    std::printf("qvcStop on the host's thread, seconds (median of %d rounds; load %s)\n", rounds, loadAverage().c_str());
    if (haveBaseline) std::printf("%-44s %12s %12s %8s\n", "figure", "baseline", "this build", "ratio");
    for (const Client& client : kClients)
        printRow(std::string("qvcStop, a client that ") + client.name, median(baseline[client.name]),
                 median(current[client.name]), haveBaseline);
    std::printf("%-44s %12.4f\n", "floor: forced kill and collection", median(floor));
    std::filesystem::remove_all(dir);
    return 0;
}
