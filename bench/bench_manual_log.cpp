// The log of a client whose manual server list other users have filled with entries that never log in, against
// the same program with no list and with the owner's own short list of unreachable servers, in the same run
// (the ceilings):
//   no list              no entry (what the log grows by without any)
//   owner's list         5 entries, 127.0.0.1 on closed ports (each refused at once)
//   60 x 8,000 bytes     60 entries whose host names are 8,000 bytes long (no name that long resolves)
//   1,000 x 253 chars    1,000 entries with names of the longest length a host name can have
// Each entry is tried again at every refresh ("/General/AutoRefreshLookupPeriod", 30 s as shipped): measured
// is the log's growth per refresh period once the first period is past (bytes and lines per 30 s, and a
// day's worth at that pace), each with its growth over no list and its ratio to the owner's list. The four
// clients run at once.
//
// Runs inside a private network namespace of its own (no name of the lists reaches a resolver, the closed
// ports refuse at once): needs root. QV_BENCH_PERIODS sets the periods measured (default 3).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchProcess.h"

namespace {
using namespace bench;

constexpr int kPeriodSeconds = 30;

struct Client {
    Client(const char* name, std::vector<std::string> entries) : name(name), entries(std::move(entries)) {}
    const char* name;
    std::vector<std::string> entries;
    std::string dir;
    pid_t pid = -1;
    size_t bytesAtStart = 0, linesAtStart = 0;

    std::string log() const { return dir + "/q.log"; }
    bool start(const std::string& program) {
        dir = benchDirectory("qvmanuallog");
        std::string list;
        for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
        std::ofstream(dir + "/qvui.ini") << "[General]\nAutoFind=0\nAutoRefreshLookupPeriod=" << kPeriodSeconds
                                         << "\n[Settings]\nManualHubs=" << list << "\n";
        pid = spawn({program, "-n", "-e", "-c", dir + "/qvui.ini", "-l", log()}, serviceEnvironment(dir));
        return pid > 0;
    }
    void mark() {
        const std::string text = readAll(log());
        bytesAtStart = text.size();
        linesAtStart = size_t(std::count(text.begin(), text.end(), '\n'));
    }
    // Bytes and lines written since mark().
    std::pair<size_t, size_t> grown() const {
        const std::string text = readAll(log());
        return {text.size() - bytesAtStart, size_t(std::count(text.begin(), text.end(), '\n')) - linesAtStart};
    }
    void stop() {
        kill(pid, SIGTERM);
        waitExit(pid, std::chrono::seconds(30));
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::vector<std::string> entries(int count, size_t nameLength) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        std::string name = "h" + std::to_string(10000 + i);
        name += std::string(nameLength - name.size(), 'x');  // one label: no resolver would be asked
        list.push_back(name + ":7575");
    }
    return list;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!enterPrivateNetwork()) {
        std::fprintf(stderr, "bench_manual_log: needs root for a private network namespace\n");
        return 1;
    }
    const int periods = getenv("QV_BENCH_PERIODS") ? std::max(1, atoi(getenv("QV_BENCH_PERIODS"))) : 3;
    const std::string program = buildDir() + "/Quorvane";
    std::vector<std::string> owners;
    for (int port = 1; port <= 5; ++port) owners.push_back("127.0.0.1:" + std::to_string(port));
    std::vector<Client> clients = {{"no list (ceiling)", {}},
                                   {"owner's list: 5 unreachable (ceiling)", owners},
                                   {"60 x 8,000-byte names", entries(60, 8000)},
                                   {"1,000 x 253-character names", entries(1000, 253)}};
    std::printf("load average at the start: %s on %u cores\n", loadAverage().c_str(), std::thread::hardware_concurrency());
    for (Client& client : clients) {
        if (!client.start(program)) {
            std::fprintf(stderr, "bench_manual_log: %s did not start\n", client.name);
            return 1;
        }
    }
    // The first period (the start, the first burst of lines) is left out.
    std::this_thread::sleep_for(std::chrono::seconds(kPeriodSeconds + 5));
    for (Client& client : clients) client.mark();
    const auto begun = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kPeriodSeconds * periods));
    const double measured = secondsSince(begun) / kPeriodSeconds;
    std::printf("log growth per %d s refresh period over %.1f periods\n", kPeriodSeconds, measured);
    std::printf("%-40s %12s %8s %12s %12s %10s\n", "list", "bytes", "lines", "MB a day", "over none", "to owner's");
    // Bytes and lines a period of each client; the first is no list, the second the owner's list.
    std::vector<std::pair<double, double>> grown;
    for (Client& client : clients) {
        const auto [bytes, lines] = client.grown();
        grown.emplace_back(bytes / measured, lines / measured);
    }
    const double none = grown[0].first, ownList = std::max(1.0, grown[1].first);
    for (size_t i = 0; i < clients.size(); ++i) {
        const double perPeriod = grown[i].first;
        std::printf("%-40s %12.0f %8.1f %12.2f %12.0f %10.1f\n", clients[i].name, perPeriod, grown[i].second,
                    perPeriod * (86400.0 / kPeriodSeconds) / 1e6, perPeriod - none, perPeriod / ownList);
    }
    for (Client& client : clients) client.stop();
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
