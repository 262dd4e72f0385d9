// How quickly the program answers and ends, and how often it wakes when there is nothing to do. Measured on
// the service-mode program (auto-find off) with the test server of this build, over loopback:
//   - "Quorvane -t VERSION": from starting the one-shot sender to its end (median of every round's asks),
//     beside its floors in the same moments: /bin/true spawned alike (starting any process at all) and
//     "VERSION" over the pipes from this process (the exchange without a process);
//   - exit with five servers connected: from SIGTERM to the process's end;
//   - wake-ups a second with no server and with five logged in: the context switches of all the program's
//     threads (voluntary and not, from /proc/<pid>/task/*/status) over 10 s, with no command sent meanwhile;
//   - "GET CLIENT STATE" with one server sharing 1,000 devices: the round trip over the local socket, from
//     this process, next to "VERSION" over the same socket (the interface's own cost, the ceiling).
//
//   bench_responsiveness [--baseline BUILD_DIR] [--rounds N]
// --baseline runs another build's program (for instance one of the main line) in the same run, round by
// round alternately with this build's, and prints both with the ratio this/baseline.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "BenchProcess.h"
#include "entry/ProcessPlatform.h"
#include "entry/CommandExchange.h"

namespace {
using namespace bench;
using namespace std::chrono_literals;

struct Figures {
    std::vector<double> versionSeconds, trueSeconds, pipeVersionSeconds, exitSeconds, idleWakeups, fiveWakeups, reportSeconds, socketVersionSeconds;
};

struct Client {
    std::string dir;
    std::vector<std::string> env;
    pid_t pid = -1;
    std::vector<pid_t> servers;
};

std::string socketPathOf(const Client& client) { return client.dir + "/qvc_ipc/socket"; }

// Sends one command over the program's local socket and reads the answer to the end; seconds taken, or -1.
double ask(const Client& client, const std::string& command, std::string* answer = nullptr) {
    const auto start = Clock::now();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPathOf(client).c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    const std::string request = command + '\x04';
    bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string bytes;
    char piece[65536];
    for (ssize_t n; ok && (n = recv(fd, piece, sizeof piece, 0)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        else bytes.append(piece, size_t(n));
    }
    close(fd);
    if (answer) answer->swap(bytes);
    return ok ? secondsSince(start) : -1;
}

// Waits (asking every 50 ms, at most `limit`) until the text report lists at least `devices` devices.
bool waitForDevices(const Client& client, size_t devices, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::string list;
        size_t count = 0;
        if (ask(client, "LIST", &list) >= 0)
            for (size_t at = list.find("-->"); at != std::string::npos; at = list.find("-->", at + 3)) ++count;
        if (count >= devices) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Starts a test server with `args`; its port, or empty when it did not start.
std::string startServer(Client& client, const std::vector<std::string>& args) {
    const std::string out = client.dir + "/server" + std::to_string(client.servers.size()) + ".out";
    std::vector<std::string> all = {buildDir() + "/tools/qv-test-server", "--port", "0", "--quiet-usb"};
    all.insert(all.end(), args.begin(), args.end());
    client.servers.push_back(spawn(all, {}, out));
    for (int i = 0; i < 1000; ++i) {
        const std::string text = readAll(out);
        const size_t at = text.find("LISTENING ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return text.substr(at + 10, text.find('\n', at) - at - 10);
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

bool startClient(const std::string& program, Client* client) {
    client->dir = benchDirectory("qvresp");
    client->env = serviceEnvironment(client->dir);
    std::ofstream(client->dir + "/qvui.ini") << "[General]\nAutoFind=0\n";
    client->pid = spawn({program, "-n", "-e", "-c", client->dir + "/qvui.ini", "-l", client->dir + "/q.log"},
                        client->env);
    for (int i = 0; i < 600; ++i) {
        if (ask(*client, "VERSION") >= 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Ends the program (SIGTERM) and its servers; seconds from the signal to the program's end.
double stopClient(Client* client) {
    const auto start = Clock::now();
    kill(client->pid, SIGTERM);
    const bool ended = waitExit(client->pid, 30s);
    const double seconds = secondsSince(start);
    if (!ended) {
        kill(client->pid, SIGKILL);
        waitExit(client->pid, 5s);
    }
    for (pid_t server : client->servers) {
        kill(server, SIGTERM);
        waitExit(server, 5s);
    }
    std::error_code ignored;
    std::filesystem::remove_all(client->dir, ignored);
    return ended ? seconds : 30;
}

// Context switches (voluntary and not) of every thread of `pid`, by thread id.
std::map<std::string, long> switchesByThread(pid_t pid) {
    std::map<std::string, long> result;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path().string() + "/status");
        long& switches = result[task.path().filename().string()];
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    return result;
}

// Wake-ups a second over `span`, summed over the threads alive at its end.
double wakeupsPerSecond(pid_t pid, std::chrono::seconds span) {
    const auto before = switchesByThread(pid);
    std::this_thread::sleep_for(span);
    double total = 0;
    for (const auto& entry : switchesByThread(pid)) {
        auto old = before.find(entry.first);
        total += double(entry.second - (old == before.end() ? 0 : old->second));
    }
    return total / double(span.count());
}

// Seconds "Quorvane -t VERSION" takes from start to end.
double oneShotVersion(const std::string& program, const Client& client) {
    const auto start = Clock::now();
    const pid_t pid = spawn({program, "-t", "VERSION"}, client.env);
    if (pid < 0 || !waitExit(pid, 60s)) return 60;
    return secondsSince(start);
}

// Seconds "/bin/true" takes from start to end, spawned as the one-shot sender is.
double trueProcess(const Client& client) {
    const auto start = Clock::now();
    const pid_t pid = spawn({"/bin/true"}, client.env);
    if (pid < 0 || !waitExit(pid, 60s)) return 60;
    return secondsSince(start);
}

// Seconds "VERSION" takes over the client's pipes from this process, as the one-shot sender exchanges it.
double pipeVersion(const Client& client) {
    setenv("QV_IPC_PATH", (client.dir + "/qvc").c_str(), 1);
    initProcessPlatform();
    const auto start = Clock::now();
    std::string answer, error;
    if (!CommandExchange::viaPipes("VERSION", &answer, &error)) return 60;
    return secondsSince(start);
}

// Idle, one-shot commands, five servers, exit.
bool measureIdleAndFive(const std::string& program, Figures* figures) {
    Client client;
    if (!startClient(program, &client)) return stopClient(&client), false;
    std::this_thread::sleep_for(2s);  // start-up work settles
    figures->idleWakeups.push_back(wakeupsPerSecond(client.pid, 10s));
    for (int i = 0; i < 10; ++i) {
        figures->versionSeconds.push_back(oneShotVersion(program, client));
        figures->trueSeconds.push_back(trueProcess(client));
        figures->pipeVersionSeconds.push_back(pipeVersion(client));
    }
    for (int i = 0; i < 5; ++i) {
        const std::string port =
            startServer(client, {"--serial", "SN" + std::to_string(i), "--device", "1234:5678:7:Maker:Stick"});
        if (port.empty() || ask(client, "MANUAL HUB ADD,127.0.0.1:" + port) < 0) return stopClient(&client), false;
    }
    if (!waitForDevices(client, 5, 60s)) return stopClient(&client), false;
    std::this_thread::sleep_for(3s);
    figures->fiveWakeups.push_back(wakeupsPerSecond(client.pid, 10s));
    figures->exitSeconds.push_back(stopClient(&client));
    return true;
}

// The state report with one server of 1,000 devices.
bool measureReport(const std::string& program, Figures* figures) {
    Client client;
    if (!startClient(program, &client)) return stopClient(&client), false;
    const std::string devices = client.dir + "/devices.txt";
    {
        std::ofstream out(devices);
        for (int i = 0; i < 1000; ++i) out << "1234:" << 5000 + i << ":" << 100 + i << ":Maker:Stick number " << i << "\n";
    }
    const std::string port = startServer(client, {"--serial", "SNBIG", "--devices", devices});
    if (port.empty() || ask(client, "MANUAL HUB ADD,127.0.0.1:" + port) < 0 || !waitForDevices(client, 1000, 120s))
        return stopClient(&client), false;
    std::this_thread::sleep_for(1s);
    std::string answer;
    for (int i = 0; i < 15; ++i) {
        figures->reportSeconds.push_back(ask(client, "GET CLIENT STATE", &answer));
        figures->socketVersionSeconds.push_back(ask(client, "VERSION"));
    }
    size_t devicesInReport = 0;
    for (size_t at = answer.find("<device "); at != std::string::npos; at = answer.find("<device ", at + 1))
        ++devicesInReport;
    if (devicesInReport != 1000) std::fprintf(stderr, "the report held %zu devices, not 1000\n", devicesInReport);
    stopClient(&client);
    return true;
}

double ms(const std::vector<double>& seconds) { return median(seconds) * 1e3; }

void printRow(const char* name, double baseline, double current, bool haveBaseline) {
    if (haveBaseline)
        std::printf("%-44s %12.2f %12.2f %8.2f\n", name, baseline, current, baseline > 0 ? current / baseline : 0);
    else
        std::printf("%-44s %12.2f\n", name, current);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string baselineDir;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc) baselineDir = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_responsiveness [--baseline BUILD_DIR] [--rounds N]\n");
            return 2;
        }
    }
    const bool haveBaseline = !baselineDir.empty();
    const std::string program = buildDir() + "/Quorvane", baseline = baselineDir + "/Quorvane";
    Figures current, before;
    for (int round = 0; round < rounds; ++round) {
        for (int which = haveBaseline ? 0 : 1; which < 2; ++which) {
            const std::string& path = which == 0 ? baseline : program;
            Figures& figures = which == 0 ? before : current;
            if (!measureIdleAndFive(path, &figures) || !measureReport(path, &figures)) {
                std::fprintf(stderr, "bench_responsiveness: %s did not start or connect\n", path.c_str());
                return 1;
            }
        }
    }
    std::printf("responsiveness: median of %d rounds (the one-shot sender: of %zu runs)\n", rounds,
                current.versionSeconds.size());
    if (haveBaseline)
        std::printf("%-44s %12s %12s %8s\n", "figure", "baseline", "this build", "ratio");
    printRow("Quorvane -t VERSION, ms", ms(before.versionSeconds), ms(current.versionSeconds), haveBaseline);
    printRow("  floor: /bin/true spawned alike, ms", ms(before.trueSeconds), ms(current.trueSeconds), haveBaseline);
    printRow("  floor: VERSION over the pipes in-process, ms", ms(before.pipeVersionSeconds),
             ms(current.pipeVersionSeconds), haveBaseline);
    printRow("exit with five servers connected, ms", ms(before.exitSeconds), ms(current.exitSeconds), haveBaseline);
    printRow("wake-ups a second, no server", median(before.idleWakeups), median(current.idleWakeups), haveBaseline);
    printRow("wake-ups a second, five servers", median(before.fiveWakeups), median(current.fiveWakeups), haveBaseline);
    printRow("GET CLIENT STATE, 1,000 devices, ms", ms(before.reportSeconds), ms(current.reportSeconds), haveBaseline);
    printRow("VERSION over the same socket, ms", ms(before.socketVersionSeconds), ms(current.socketVersionSeconds),
             haveBaseline);
    return 0;
}
