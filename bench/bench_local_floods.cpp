// How quickly the owner's "Quorvane -t VERSION" is answered while other local users flood the command
// interface, paired round by round with the same asks while nobody floods (the ceiling: the same program, the
// same moment's machine). Measured on the service-mode program (auto-find off), run by root; the floods run
// as other users (uids 65534 and below), as an attacker on the same machine would:
//   - pipe junk: one user writes lines of junk into the request pipe as fast as it can and reads the response
//     pipe, so that the client answers every line at once;
//   - socket connections: four users each hold their share of the socket's places and connect again and
//     again for more;
//   - forged answers: one user writes a forged answer into the response pipe whenever anyone reads it and
//     trickles bytes into the request pipe (an ask that prints anything but "5.4.7" counts as failed);
//   - forged answers, pipes only: the same with the socket's path removed, so that the owner's sender asks
//     over the pipes (its requests sealed) for the asks both ways;
//   - configuration growth: four users write 8,000-byte values to new keys and 61,000-byte values over all
//     32 places other users have, and once the configuration is as large as others may make it, shrink and
//     grow their own keys again so that most writes are taken and rewrite the file.
// For each: the median and the longest of the owner's asks, the ratio of the medians (flood / none) and the
// asks that failed or printed something else. Target: every ask answered, the longest under 200 ms. After the
// configuration flood: the file's size and the client's resident memory.
//
//   bench_local_floods [--asks N] [--rounds N] [--baseline BUILD_DIR]
// --baseline runs another build's program in the same run, alternately, and prints it beside this build's.
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "BenchProcess.h"
#include "entry/CommandExchange.h"
#include "entry/ProcessPlatform.h"

namespace {
using namespace bench;
using namespace std::chrono_literals;

constexpr uid_t kOther = 65534;

struct Client {
    std::string dir;
    std::vector<std::string> env;
    pid_t pid = -1;
    std::string base() const { return dir + "/qvc"; }
    std::string socketPath() const { return base() + "_ipc/socket"; }
};

// A process of user `uid` running `body` until it is killed.
pid_t asUser(uid_t uid, const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(99);
        body();
        _exit(0);
    }
    return pid;
}

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// One request over its own connection; the answer is read and dropped.
void request(const std::string& path, const std::string& text) {
    const int fd = connectTo(path);
    if (fd < 0) return;
    const std::string bytes = text + '\x04';
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char piece[4096];
    while (recv(fd, piece, sizeof piece, 0) > 0) {
    }
    close(fd);
}

std::vector<pid_t> pipeJunk(const Client& client) {
    const std::string requestPipe = client.base(), responsePipe = client.base() + "_response";
    return {asUser(kOther,
                   [requestPipe] {
                       const int fd = open(requestPipe.c_str(), O_WRONLY);
                       std::string junk;
                       for (int i = 0; i < 64; ++i) junk += "JUNK" + std::to_string(i * 7919) + ",\x7f\xfe\n";
                       for (;;) (void)!write(fd, junk.data(), junk.size());
                   }),
            asUser(kOther, [responsePipe] {
                char piece[65536];
                for (;;) {
                    const int fd = open(responsePipe.c_str(), O_RDONLY);
                    while (read(fd, piece, sizeof piece) > 0) {
                    }
                    close(fd);
                }
            })};
}

std::vector<pid_t> forgedAnswers(const Client& client) {
    const std::string requestPipe = client.base(), responsePipe = client.base() + "_response";
    return {asUser(kOther,
                   [responsePipe] {
                       for (;;) {
                           const int fd = open(responsePipe.c_str(), O_WRONLY | O_NONBLOCK);  // while a reader waits
                           if (fd >= 0) {
                               (void)!write(fd, "FORGED-ANSWER\x01", 14);
                               close(fd);
                           }
                           usleep(100);
                       }
                   }),
            asUser(kOther, [requestPipe] {
                const int fd = open(requestPipe.c_str(), O_WRONLY);
                for (;;) {
                    (void)!write(fd, "Z", 1);
                    usleep(20000);
                }
            })};
}

std::vector<pid_t> socketConnections(const Client& client) {
    std::vector<pid_t> floods;
    const std::string path = client.socketPath();
    for (uid_t uid = kOther; uid > kOther - 4; --uid)
        floods.push_back(asUser(uid, [path] {
            std::vector<pollfd> held(12);
            for (pollfd& p : held) p = {connectTo(path), POLLIN, 0};
            for (;;) {
                if (poll(held.data(), held.size(), 100) <= 0) continue;
                for (pollfd& p : held) {
                    if (!p.revents && p.fd >= 0) continue;
                    if (p.fd >= 0) close(p.fd);
                    p.fd = connectTo(path);
                    p.revents = 0;
                }
            }
        }));
    return floods;
}

std::vector<pid_t> configGrowth(const Client& client) {
    std::vector<pid_t> floods;
    const std::string path = client.socketPath();
    for (int writer = 0; writer < 32; ++writer)  // every place other users have: four users, eight each
        floods.push_back(asUser(kOther - writer / 8, [path, writer] {
            const std::string big(61000, 'g'), grown(8000, 'v');
            for (long i = 0;; ++i) {
                const std::string prefix = "CONFIG_WRITE_STRING,/Crowd/w" + std::to_string(writer) + "_";
                request(path, prefix + std::to_string(i) + "," + grown);                      // a new key
                request(path, prefix + std::to_string(i % 16) + "," + (i % 2 ? grown : ""));  // shrink or grow
                if (i % 4 == 0) request(path, prefix + "big," + big);                        // over the value limit
            }
        }));
    return floods;
}

void stop(std::vector<pid_t>* floods) {
    for (pid_t pid : *floods) kill(pid, SIGKILL);
    for (pid_t pid : *floods) waitpid(pid, nullptr, 0);
    floods->clear();
}

bool startClient(const std::string& program, Client* client) {
    client->dir = benchDirectory("qvflood");
    chmod(client->dir.c_str(), 0755);  // the other users reach the endpoints inside it, as in /tmp
    client->env = serviceEnvironment(client->dir);
    std::ofstream(client->dir + "/qvui.ini") << "[General]\nAutoFind=0\n";
    chmod((client->dir + "/qvui.ini").c_str(), 0600);
    client->pid = spawn({program, "-n", "-e", "-c", client->dir + "/qvui.ini", "-l", client->dir + "/q.log"},
                        client->env);
    for (int i = 0; i < 600; ++i) {
        if (oneShotSeconds(program, client->env, "VERSION", 10s) >= 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void stopClient(Client* client) {
    kill(client->pid, SIGTERM);
    if (!waitExit(client->pid, 30s)) {
        kill(client->pid, SIGKILL);
        waitExit(client->pid, 5s);
    }
    std::error_code ignored;
    std::filesystem::remove_all(client->dir, ignored);
}

struct Asks {
    std::vector<double> seconds;     // of the asks answered "5.4.7"
    std::vector<double> inProcess;   // the same exchange from this process: no process started
    int failed = 0;
};

// `count` asks of "<program> -t VERSION", one after the other.
void ask(const std::string& program, const Client& client, int count, Asks* asks) {
    const std::string out = client.dir + "/ask.err";
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const pid_t pid = spawn({program, "-t", "VERSION"}, client.env, "/dev/null", out);
        int status = 0;
        const bool ended = pid > 0 && waitExit(pid, 30s, &status);
        const double seconds = secondsSince(start);
        if (!ended) kill(pid, SIGKILL), waitExit(pid, 5s);
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && readAll(out) == "5.4.7\n")
            asks->seconds.push_back(seconds);
        else
            ++asks->failed;
        // The sender's own exchange, as "-t" makes it, without starting a process.
        setenv("QV_IPC_PATH", client.base().c_str(), 1);
        initProcessPlatform();
        std::string answer, error;
        const auto exchangeStart = Clock::now();
        if (CommandExchange::send("VERSION", false, &answer, &error) && answer == "5.4.7")
            asks->inProcess.push_back(secondsSince(exchangeStart));
        else
            ++asks->failed;
    }
}

struct Flood {
    const char* name;
    std::vector<pid_t> (*start)(const Client&);
    void (*prepare)(const Client&) = nullptr;  // before both kinds of asks
    std::chrono::milliseconds warmUp{500};     // the flood under way before the asks
};

// The socket's path removed: the sender finds no socket and asks over the pipes (sealed).
void withoutSocket(const Client& client) { unlink(client.socketPath().c_str()); }

struct Row {
    Asks none, flood;
};

struct Figures {
    std::map<std::string, Row> rows;
    std::vector<double> configBytes, rssKb, rssBeforeKb;
};

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

bool measure(const std::string& program, const std::vector<Flood>& floods, int count, Figures* figures) {
    Client client;
    if (!startClient(program, &client)) return stopClient(&client), false;
    for (const Flood& flood : floods) {
        Row& row = figures->rows[flood.name];
        if (flood.prepare) flood.prepare(client);
        if (std::string(flood.name) == "configuration growth") figures->rssBeforeKb.push_back(statusKb(client.pid, "VmRSS"));
        ask(program, client, count, &row.none);
        std::vector<pid_t> running = flood.start(client);
        std::this_thread::sleep_for(flood.warmUp);
        ask(program, client, count, &row.flood);
        stop(&running);
        if (std::string(flood.name) == "configuration growth") {
            struct stat st {};
            stat((client.dir + "/qvui.ini").c_str(), &st);
            figures->configBytes.push_back(double(st.st_size));
            figures->rssKb.push_back(statusKb(client.pid, "VmRSS"));
        }
    }
    stopClient(&client);
    return true;
}

void printRows(const char* title, const Figures& figures) {
    std::printf("%s\n", title);
    std::printf("  %-20s %9s %9s %9s %9s %6s | %9s %9s %9s %9s %6s | %s\n", "flood", "none med", "none max",
                "flood med", "flood max", "ratio", "none med", "none max", "flood med", "flood max", "ratio", "failed");
    std::printf("  %-20s %-48s | %-48s |\n", "", "  -t VERSION (a process started), ms",
                "  the same exchange in-process, ms");
    for (const auto& [name, row] : figures.rows) {
        const double none = median(row.none.seconds) * 1e3, flood = median(row.flood.seconds) * 1e3;
        const double noneIn = median(row.none.inProcess) * 1e3, floodIn = median(row.flood.inProcess) * 1e3;
        const size_t asked = 2 * (row.flood.seconds.size() + row.none.seconds.size()) + row.flood.failed + row.none.failed;
        std::printf("  %-20s %9.1f %9.1f %9.1f %9.1f %6.2f | %9.2f %9.2f %9.2f %9.2f %6.2f | %d/%zu\n", name.c_str(), none,
                    longest(row.none.seconds) * 1e3, flood, longest(row.flood.seconds) * 1e3, none > 0 ? flood / none : 0,
                    noneIn, longest(row.none.inProcess) * 1e3, floodIn, longest(row.flood.inProcess) * 1e3,
                    noneIn > 0 ? floodIn / noneIn : 0, row.flood.failed + row.none.failed, asked);
    }
    std::printf("  configuration after its flood: %.0f KiB (largest %.0f KiB); client memory %.1f MiB before, "
                "%.1f MiB after\n",
                median(figures.configBytes) / 1024, longest(figures.configBytes) / 1024,
                median(std::vector<double>(figures.rssBeforeKb.begin(), figures.rssBeforeKb.end())) / 1024,
                median(std::vector<double>(figures.rssKb.begin(), figures.rssKb.end())) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_local_floods: needs root (the floods run as other users)\n");
        return 2;
    }
    std::string baselineDir;
    int asks = 15, rounds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--asks" && i + 1 < argc) asks = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--baseline" && i + 1 < argc) baselineDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_local_floods [--asks N] [--rounds N] [--baseline BUILD_DIR]\n");
            return 2;
        }
    }
    const std::vector<Flood> floods = {{"forged answers", forgedAnswers},
                                       {"pipe junk", pipeJunk},
                                       {"socket connections", socketConnections},
                                       {"configuration growth", configGrowth, nullptr, 5s},  // asks at the limit
                                       {"forged, pipes only", forgedAnswers, withoutSocket}};  // last: no socket after it
    const std::string program = buildDir() + "/Quorvane";
    Figures current, before;
    for (int round = 0; round < rounds; ++round) {
        if (!baselineDir.empty() && !measure(baselineDir + "/Quorvane", floods, asks, &before)) {
            std::fprintf(stderr, "bench_local_floods: the baseline program did not start\n");
            return 1;
        }
        if (!measure(program, floods, asks, &current)) {
            std::fprintf(stderr, "bench_local_floods: %s did not start\n", program.c_str());
            return 1;
        }
    }
    std::printf("local floods: the owner's \"Quorvane -t VERSION\", ms; %d rounds of %d asks each way; load %s\n",
                rounds, asks, loadAverage().c_str());
    if (!baselineDir.empty()) printRows("baseline", before);
    printRows("this build", current);
    return 0;
}
